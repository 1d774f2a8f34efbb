#include "session/terminfo.h"

#include <term.h>
#include <unistd.h>

TerminfoFacts readTerminfo(const std::string& term) {
  TerminfoFacts facts;
  if (term.empty()) return facts;
  int status = 0;
  // With a status to report to, a missing entry is no error message.
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != 0 || status != 1) return facts;
  TERMINAL* entry = cur_term;
  const int colors = tigetnum(const_cast<char*>("colors"));
  facts.colors = colors >= 0 ? colors : -1;
  facts.backColorErase = tigetflag(const_cast<char*>("bce")) > 0;
  del_curterm(entry);
  return facts;
}
