// I/O statuses: 0 success, -1 end of file, otherwise a condition code in the
// low byte with context bits in the high byte.
#pragma once

#include <cstdint>

namespace irr {

using IoStatus = std::int16_t;

inline constexpr IoStatus kOk = 0;
inline constexpr IoStatus kEndOfFile = -1;
inline constexpr IoStatus kEndOfFileReported = 0x485D;

inline constexpr IoStatus kFileNotFound = 0x4096;
inline constexpr IoStatus kFileExists = 0x4095;
inline constexpr IoStatus kFileInUse = 0x409F;
inline constexpr IoStatus kNoFileIdentifiers = 0x008D;
inline constexpr IoStatus kCannotOpen = 0x4088;
inline constexpr IoStatus kReadFailure = 0x487B;
inline constexpr IoStatus kInvalidNumber = 0x5870;
inline constexpr IoStatus kMissingSeparator = 0x586F;
inline constexpr IoStatus kZeroRepeatCount = 0x587D;
inline constexpr IoStatus kIntegerOutOfRange = 0x40AD;
inline constexpr IoStatus kWriteFailure = 0x487C;
inline constexpr IoStatus kPositioningFailure = 0x4079;
inline constexpr IoStatus kCloseFailure = 0x407A;
// The logarithm condition carries no context bits.
inline constexpr IoStatus kLogarithmOfNegative = 24;

inline constexpr int kFileContextBit = 0x4000;
inline constexpr int kRecordContextBit = 0x0800;
inline constexpr int kPositionContextBit = 0x1000;

}  // namespace irr
