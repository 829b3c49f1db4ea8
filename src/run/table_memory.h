// The spectral table in memory.
//
// The first sun position reads the table through the reader, as every
// position once did; for each record it keeps the items its read step
// assigned (with which ones) and the record's position-free values
// (model/position_free.h).  Later positions take the records from here:
// the same items assigned in the same order, so the run state is what a
// read of the unchanged file would leave.  A failure of the table's read
// steps can only occur in the first position, as it would at every
// position of an unchanged file.
//
// Memory: one TableRecord (128 bytes) and a block's eighth (56 bytes) per
// record, allocated once per run, for at most kTableRecordsLimit records
// (18.4 MB).  A run with more records,
// or with one sun position, or where the allocation fails, reads the table
// again at every position.
#pragma once

#include <cstdint>

#include "model/block_lanes.h"
#include "model/position_free.h"

namespace irr {

inline constexpr std::int32_t kTableRecordsLimit = 100000;

// A record's items: WL and ETR (as read) here, ABW, ABO and ABG in
// kept.slant (the model never assigns them).
struct TableRecord {
  PositionFree kept;
  float wl, etr;
  unsigned assigned;  // which items the read step assigned, as read_spectral_record gives it
};

// Records whose slant terms are formed together at a later position, each
// independent of the others, so that the processor overlaps their chains.
inline constexpr std::int32_t kSlantBlock = kSlantBlockMost;
static_assert(kSlantBlock == kBlockLanes);

struct TableMemory {
  TableRecord* records = nullptr;  // nullptr: the table is read at every position
  BlockRecords* blocks = nullptr;  // the same records laid out for the vector unit, kSlantBlock a block
  std::int32_t count = 0;          // records kept so far
  bool complete = false;           // the first position's pass is over
};

// Prepares the memory for a run of positions x records; leaves it empty
// (re-reading) when it would not pay or not fit.
void prepare_table_memory(TableMemory& m, std::int32_t positions, std::int32_t records);
// Frees what prepare_table_memory allocated.
void release_table_memory(TableMemory& m);

// After record count + 1 of the first pass was read (the run state holding
// what its read step left) and not yet computed.
void keep_record_items(RunState& run_state, TableMemory& m, unsigned assigned);
// After the same record was computed from the IRF it found.
void keep_record_values(RunState& run_state, TableMemory& m, std::int32_t irf_found);

// A block of records at a later position, formed ahead of their turns.
// Every record that keeps its values has its slant terms (they depend on
// no other record).  Its whole line is formed too while the reflectance walk
// is known: from the run state's IRF at the block's start, through records
// that each keep their values and find the IRF they found in the first
// position, so each leaves the IRF it left then.  The first record that is
// computed in full or walks otherwise ends the known walk for the block.
//
// A block all of whose records keep their values and find the IRF they
// found, and whose every value the vector unit decided, is `from_lanes`:
// its lines are then `lanes` as they stand (each line's values those the
// run state holds after its turn), and slant and line are not filled.
struct LinesAhead {
  SlantTerms slant[kSlantBlock];
  LineAhead line[kSlantBlock];
  bool whole[kSlantBlock];
  bool from_lanes = false;
  BlockValues lanes;
};

// Forms records first ... first + n - 1 (n <= kSlantBlock) ahead.
void form_lines_from_memory(RunState& run_state, const TableMemory& m, std::int32_t first, std::int32_t n,
                            LinesAhead& ahead);

// Record i (from 0) at a later position, entry j of the block formed ahead:
// its items assigned as its read step assigns them, then its spectral line
// (from what was formed ahead when it keeps its values).
void spectral_line_from_memory(RunState& run_state, const TableMemory& m, std::int32_t i, const LinesAhead& ahead,
                               std::int32_t j);

}  // namespace irr
