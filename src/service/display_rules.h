#pragma once
// Which display each way in gets: how its terminal is judged, and whether
// it may be asked anything.

#include "session/display_choice.h"
#include "terminal/terminal_profile.h"

// The terminal this process runs in: its environment and terminfo, asked
// its colours where they are not known.
DisplayRules processDisplayRules();
// A network client's terminal: judged by the type it told (no terminfo: the
// name is the client's word), with the program's own settings of the
// operator's environment; where the type leaves them open it is asked its
// encoding and colours; a BBS terminal (CP437) is asked nothing, as it
// would show a question as text.
DisplayRules clientDisplayRules(const TerminalEnvironment& operatorEnv);
// A door on the caller's connection, which a board has negotiated: the PC's
// own terminal (code page 437, 16 colours), with the program's own settings
// of the operator's environment, asked nothing.
DisplayRules doorConnectionDisplayRules(const TerminalEnvironment& operatorEnv);
// A door on the terminal a board gives it: this process's environment and
// terminfo, code page 437 unless they plainly say UTF-8, asked nothing (the
// board relays to a caller whose terminal may show a question as text).
DisplayRules doorTerminalDisplayRules();
