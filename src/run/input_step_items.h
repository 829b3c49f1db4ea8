// The items of the input files' read steps (run/input_steps.h) by name and
// kind, in the order the steps read them, for tracing the steps as the
// program takes them (run/input_trace.h).
#pragma once

#include <span>

#include "io/traced_read_step.h"

namespace irr {

struct StepItem {
  const char* name;
  ItemKind kind;
};

inline constexpr ItemKind kI = ItemKind::kInteger;
inline constexpr ItemKind kR = ItemKind::kReal;

inline constexpr StepItem kSurfaceUnitsPositionsItems[] = {{"ISURF", kI}, {"NUNITS", kI}, {"NUMSPT", kI}};
inline constexpr StepItem kAtmosphereAndCountsItems[] = {{"TAU5", kR}, {"ALPHA", kR}, {"O3", kR},   {"W", kR},
                                                         {"TILT", kR}, {"SPR", kR},   {"NDAY", kI}, {"NSPEC", kI}};
inline constexpr StepItem kReflectancePointsItems[] = {{"RFWAV1", kR}, {"RFVAL1", kR}, {"RFWAV2", kR}, {"RFVAL2", kR},
                                                       {"RFWAV3", kR}, {"RFVAL3", kR}, {"RFWAV4", kR}, {"RFVAL4", kR},
                                                       {"RFWAV5", kR}, {"RFVAL5", kR}, {"RFWAV6", kR}, {"RFVAL6", kR}};
inline constexpr StepItem kSunPositionItems[] = {{"Z", kR}, {"AI", kR}};
inline constexpr StepItem kSpectralRecordItems[] = {{"WL", kR}, {"ETR", kR}, {"ABW", kR}, {"ABO", kR}, {"ABG", kR}};

// The parameter file's first three steps, then one step of a sun position
// per position (NUMSPT of them, the third item of the first step).
inline constexpr std::span<const StepItem> kParameterHeaderSteps[] = {
    kSurfaceUnitsPositionsItems, kAtmosphereAndCountsItems, kReflectancePointsItems};
inline constexpr int kPositionCountStep = 0;
inline constexpr int kPositionCountItem = 2;

}  // namespace irr
