/*
 * Builds one DisplayRules for each way in, leaving the fields it does not set at their defaults.
 * The environment function in it receives a terminal type, which only clientDisplayRules() heeds;
 * the others ignore it.
 */
#include "service/display_rules.h"

DisplayRules processDisplayRules() {
  DisplayRules rules;
  rules.environment = [](std::string_view) { return processEnvironment(); };
  rules.readTerminfo = true;
  rules.mayAsk = true;
  return rules;
}

DisplayRules clientDisplayRules(const TerminalEnvironment& operatorEnv) {
  DisplayRules rules;
  // Captured by value: the function leaves with the returned rules and may outlive the caller's
  // operatorEnv.
  rules.environment = [operatorEnv](std::string_view terminalType) {
    return clientEnvironment(terminalType, operatorEnv);
  };
  rules.mayAsk = true;
  rules.probeEncoding = true;
  return rules;
}

DisplayRules doorConnectionDisplayRules(const TerminalEnvironment& operatorEnv) {
  DisplayRules rules;
  // No type was asked for: one the client told unasked changes nothing.
  rules.environment = [operatorEnv](std::string_view) { return clientEnvironment("", operatorEnv); };
  return rules;
}

DisplayRules doorTerminalDisplayRules() {
  DisplayRules rules;
  rules.environment = [](std::string_view) { return processEnvironment(); };
  rules.readTerminfo = true;
  rules.boardGlyphs = true;
  return rules;
}
