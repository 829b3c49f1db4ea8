// Format programs: the layout of a write statement as a byte string of edit
// steps, closed by the end step.
//
//   0x11 n            blank skip: the column moves n places right
//   0x0C L text...    text step: L characters of text
//   0x07 w m          integer field, width w, at least m digits
//   0x04 w d          fixed-point field, width w, d decimals
//   0x03 w d f        exponent field, width w, d decimals, form f (0)
//   0x80 + code, r    a field step serving r consecutive items
//   0x0D              record break
//   0x10              end step
#pragma once

#include <cstdint>

namespace irr {

using FormatProgram = const std::uint8_t*;

inline constexpr std::uint8_t kBlankSkip = 0x11;
inline constexpr std::uint8_t kText = 0x0C;
inline constexpr std::uint8_t kIntegerField = 0x07;
inline constexpr std::uint8_t kFixedField = 0x04;
inline constexpr std::uint8_t kExponentField = 0x03;
inline constexpr std::uint8_t kRepeated = 0x80;
inline constexpr std::uint8_t kRecordBreak = 0x0D;
inline constexpr std::uint8_t kEnd = 0x10;

}  // namespace irr
