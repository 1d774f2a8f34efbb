#pragma once
// The PC text colours by name, for the screen tables. A colour is a type of
// its own, so a segment's place and colours cannot be mixed up; it is the
// colour number the console takes.

class Color {
 public:
  explicit constexpr Color(int number) : number_(number) {}
  constexpr int number() const { return number_; }
  constexpr operator int() const { return number_; }  // NOLINT: the console's colour number
  friend constexpr bool operator==(Color, Color) = default;

 private:
  int number_;
};

inline constexpr Color kBlack{0};
inline constexpr Color kBlue{1};
inline constexpr Color kGreen{2};
inline constexpr Color kCyan{3};
inline constexpr Color kRed{4};
inline constexpr Color kMagenta{5};
inline constexpr Color kBrown{6};
inline constexpr Color kLightGrey{7};
inline constexpr Color kDarkGrey{8};
inline constexpr Color kLightBlue{9};
inline constexpr Color kLightGreen{10};
inline constexpr Color kLightCyan{11};
inline constexpr Color kLightRed{12};
inline constexpr Color kLightMagenta{13};
inline constexpr Color kYellow{14};
inline constexpr Color kWhite{15};

// A foreground that blinks: 16 higher.
constexpr Color blinking(Color color) { return Color(color.number() + 16); }
