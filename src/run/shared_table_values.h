// What the runs of one table keep for each other: values that depend on
// the table and a few of a run's inputs alone, formed by the first run
// that needs them and taken by the others (each the same values they would
// form themselves).
#pragma once

#include "run/aerosol_powers.h"
#include "run/reflectance_walks.h"

namespace irr {

struct SharedTableValues {
  AerosolPowerCache aerosol_powers;  // by ALPHA
  ReflectanceWalkCache walks;        // by the reflectance points
};

}  // namespace irr
