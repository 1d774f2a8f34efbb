// In-process costs: every screen drawn into the model, a full-screen update
// rendered, and a megabyte of mixed key input decoded.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "console/run_end.h"
#include "console/terminal.h"
#include "forms/form_frame.h"
#include "forms/role_form.h"
#include "screens/about_screen.h"
#include "screens/credits_screen.h"
#include "screens/role_menu_backdrop.h"
#include "screens/title_screen.h"
#include "screens/upload_notice.h"

namespace {

// Draws into the model only; the first wait for a key ends the run.
class NoTerminal : public Terminal {
 public:
  void present(const Screen&) override {}
  void readInput(Keyboard&, Wait wait) override {
    if (wait != Wait::None) endRunWithStatus(0, EndCause::Finished);
  }
  void checkBreak(Keyboard&) override {}
  void restore(const Screen&) override {}
};

Screen titleScreen() {
  NoTerminal terminal;
  Console console(terminal);
  TitleScreen::draw(console);
  return console.screen();
}

// Runs a drawing that may end at its key prompt.
template <typename Draw>
void drawnUpToItsPrompt(Draw draw) {
  try {
    draw();
  } catch (const RunEnd&) {
  }
}

// The model side of a run: each picture of the program drawn once, art
// tables included, with no terminal output.
void BM_DrawEveryScreen(benchmark::State& state) {
  NoTerminal terminal;
  for (auto _ : state) {
    Console console(terminal);
    TitleScreen::draw(console);
    drawnUpToItsPrompt([&] { AboutScreen::show(console); });
    RoleMenuBackdrop::draw(console);
    FormFrame::draw(console);
    RoleForm::draw(console, Role::Courier);
    drawnUpToItsPrompt([&] { UploadNotice::show(console, roleInfo(Role::Courier).shownFileName); });
    CreditsScreen::draw(console);
    benchmark::DoNotOptimize(console.screen().at(1, 1));
  }
}
BENCHMARK(BM_DrawEveryScreen);

// The title drawn anew by `renderer` each time: bytes and time per update.
void repaintTitle(benchmark::State& state, Renderer& renderer) {
  const Screen screen = titleScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    const std::string out = renderer.update(screen);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// Everything drawn anew, as after a clear or a resize.
void BM_FullScreenRepaint(benchmark::State& state) {
  Renderer renderer;
  repaintTitle(state, renderer);
}
BENCHMARK(BM_FullScreenRepaint);

// The title's first frame as a telnet client of type xterm-256color gets
// it: 256 colours, cleared in black, the program blinking.
void BM_TelnetTitle(benchmark::State& state) {
  DisplayProfile profile;
  profile.colors = ColorDepth::Indexed256;
  profile.backColorErase = true;
  profile.blink = BlinkBy::Program;
  Renderer renderer(profile);
  repaintTitle(state, renderer);
}
BENCHMARK(BM_TelnetTitle);

// The about screen following the title and back: a clear and a whole new
// picture each time, as the program's own screens change.
void BM_ScreenChange(benchmark::State& state) {
  NoTerminal terminal;
  Console about(terminal);
  try {
    AboutScreen::show(about);  // drawn, then waiting at its prompt
  } catch (const RunEnd&) {
  }
  const Screen screens[2] = {titleScreen(), about.screen()};
  Renderer renderer;
  renderer.update(screens[1]);
  std::size_t bytes = 0;
  int next = 0;
  for (auto _ : state) {
    const std::string out = renderer.update(screens[next]);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    next ^= 1;
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScreenChange);

// A megabyte of what a terminal sends: typed text, UTF-8 characters, cursor
// and function keys with and without modifiers, Backspace and Enter.
std::string mixedInput() {
  const std::vector<std::string> pieces = {"hello, board ", "\xC3\xA9", "\x1b[A",  "\x1b[1;5C",    "\x1bOP",
                                           "\x1b[15~",      "\x7f",     "\r",      "\xE2\x96\x91", "42 ",
                                           "\x1b[3~",       "\t",       "\xCE\xB1"};
  std::string input;
  for (std::size_t i = 0; input.size() < (1u << 20); ++i) input += pieces[(i * 7) % pieces.size()];
  input.resize(1u << 20);
  return input;
}

void BM_DecodeMegabyte(benchmark::State& state) {
  const std::string input = mixedInput();
  std::vector<InputEvent> events;
  for (auto _ : state) {
    KeyDecoder decoder;
    events.clear();
    // As reads deliver it: 4 KiB at a time.
    for (std::size_t at = 0; at < input.size(); at += 4096)
      decoder.feed(std::string_view(input).substr(at, 4096), {}, events);
    decoder.advance(KeyDecoder::TimePoint{} + KeyDecoder::kEscDelay, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
  state.counters["keys"] = static_cast<double>(events.size());
}
BENCHMARK(BM_DecodeMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
