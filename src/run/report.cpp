// The twelve format programs of the report, assembled at compile time into
// the byte encoding of format_program.h, and the statements that run them.
#include "run/report.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "io/field.h"
#include "io/field_shown_value.h"
#include "io/fixed_shown_values_lanes.h"
#include "io/photon_lines_lanes.h"
#include "io/write_statement.h"
#include "model/run_state.h"

namespace irr {

namespace {

// One step before encoding. For a skip, a is the count; for a field, a is the width and b the
// second parameter, such as the decimals. A repeat of 0 means that no repeat byte is encoded, and
// text is set for text steps alone.
struct Step {
  std::uint8_t code;
  std::uint8_t a, b, repeat;
  const char* text;
};

constexpr Step skip(int n) { return {kBlankSkip, static_cast<std::uint8_t>(n), 0, 0, nullptr}; }
constexpr Step text(const char* t) { return {kText, 0, 0, 0, t}; }
constexpr Step integer_field(int w) { return {kIntegerField, static_cast<std::uint8_t>(w), 1, 0, nullptr}; }
constexpr Step fixed(int w, int d, int repeat = 0) {
  return {kFixedField, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(repeat),
          nullptr};
}
constexpr Step exponent(int w, int d, int repeat = 0) {
  return {kExponentField, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(repeat),
          nullptr};
}
constexpr Step record_break() { return {kRecordBreak, 0, 0, 0, nullptr}; }

// The longest program here, the reflectance block, takes 6 lines of 21 bytes and the end step, 127
// bytes in all. As the programs are constexpr, one that overran the 256 bytes would not compile.
struct Program {
  std::uint8_t bytes[256] = {};
};

// Encodes the steps and closes the program with the end step.
constexpr Program assemble(std::initializer_list<Step> steps) {
  Program p;
  int n = 0;
  for (const Step& s : steps) {
    // The order of the bytes is what the format runner and field_line_of read, so it must stay in
    // step with format_program.h. For example, fixed(10, 4, 3) becomes four bytes: kFixedField |
    // kRepeated, 3, 10, 4.
    switch (s.code) {
      case kBlankSkip:
        p.bytes[n++] = kBlankSkip;
        p.bytes[n++] = s.a;
        break;
      // The length goes ahead of the characters and no terminating zero is stored. It has one
      // byte, so a text may have at most 255 characters.
      case kText: {
        int len = 0;
        while (s.text[len] != '\0') ++len;
        p.bytes[n++] = kText;
        p.bytes[n++] = static_cast<std::uint8_t>(len);
        for (int i = 0; i < len; ++i) p.bytes[n++] = static_cast<std::uint8_t>(s.text[i]);
        break;
      }
      case kRecordBreak:
        p.bytes[n++] = kRecordBreak;
        break;
      default:  // a field step
        // The repeat flag in the code byte tells whether a count follows it, so a field without a
        // repeat is one byte shorter.
        if (s.repeat != 0) {
          p.bytes[n++] = static_cast<std::uint8_t>(s.code | kRepeated);
          p.bytes[n++] = s.repeat;
        } else {
          p.bytes[n++] = s.code;
        }
        p.bytes[n++] = s.a;
        p.bytes[n++] = s.b;
        // The exponent field alone has this further byte: exponent(10, 4, 2) takes five bytes
        // where the like fixed step takes four.
        if (s.code == kExponentField) p.bytes[n++] = 0;  // standard form
        break;
    }
  }
  p.bytes[n++] = kEnd;
  return p;
}

constexpr Program kHeaderNormal = assemble({skip(1), text("GLOBAL NORMAL AND DIRECT NORMAL")});
constexpr Program kHeaderTilt = assemble({skip(1), text("GLOBAL TILT")});
constexpr Program kHeaderHorizontal = assemble({skip(1), text("GLOBAL HORIZONTAL")});
constexpr Program kUnitsLine =
    assemble({skip(2), text("NUNITS="), integer_field(6), skip(3), text("NUMSPT="), integer_field(6), record_break()});
// "NDAY =" and its field take 6 + 7 = 13 characters, as "NUNITS=" and its field do with 7 + 6, so
// the second label starts in the same column on both lines.
constexpr Program kDayLine =
    assemble({skip(2), text("NDAY ="), integer_field(7), skip(3), text("ERV   ="), fixed(7, 4)});
constexpr Program kAtmosphereLine =
    assemble({skip(2), text("TAU5 ="), fixed(7, 2), skip(3), text("ALPHA="), fixed(7, 2), skip(3), text("W    ="),
              fixed(7, 2), skip(3), text("O3   ="), fixed(7, 3)});
// Each line takes a wavelength and then a value, so the items must come in pairs, W1, R1, W2, R2
// and so on, not as one array after the other.
constexpr Program kReflectanceBlock = assemble({
    skip(2), text("W1="), fixed(6, 2), skip(2), text("R1="), fixed(6, 2), record_break(),
    skip(2), text("W2="), fixed(6, 2), skip(2), text("R2="), fixed(6, 2), record_break(),
    skip(2), text("W3="), fixed(6, 2), skip(2), text("R3="), fixed(6, 2), record_break(),
    skip(2), text("W4="), fixed(6, 2), skip(2), text("R4="), fixed(6, 2), record_break(),
    skip(2), text("W5="), fixed(6, 2), skip(2), text("R5="), fixed(6, 2), record_break(),
    skip(2), text("W6="), fixed(6, 2), skip(2), text("R6="), fixed(6, 2), record_break(),
});
// The breaks come before any text, which sets the position off from the lines above it. Width and
// decimals are the constants of report.h because position_line_values rounds by the same ones; a
// literal here could part the two.
constexpr Program kPositionLine = assemble({record_break(), record_break(), record_break(), skip(2), text("Z    ="),
                                            fixed(kPositionFieldWidth, kPositionDecimals), skip(3), text("TILT ="),
                                            fixed(kPositionFieldWidth, kPositionDecimals), skip(3), text("AI   ="),
                                            fixed(kPositionFieldWidth, kPositionDecimals)});
constexpr Program kAirMassLine =
    assemble({skip(2), text("AM    ="), fixed(kPositionFieldWidth, kPositionDecimals), skip(3), text("SPR  ="),
              fixed(kPositionFieldWidth, kPositionDecimals), skip(3), text("AMP  ="),
              fixed(kPositionFieldWidth, kPositionDecimals), skip(3), text("AMO  ="),
              fixed(kPositionFieldWidth, kPositionDecimals), record_break()});
// Four fields, 7 + 3 * 10 = 37 characters. There are no blanks between them but those the fields'
// own widths leave.
constexpr Program kEnergyLine = assemble({fixed(7, 4), fixed(10, 4, 3)});
// The same program serves both photon shapes.
constexpr Program kPhotonLine = assemble({fixed(10, 5), exponent(10, 4, 2)});

}  // namespace

// Any code but 1 and 2 takes the horizontal text; write_report_header makes the call for 1 to 3
// alone. No item is written, as these programs have no fields.
IoStatus write_header_line(OutputFile& out, int surface) {
  WriteStatement ws;
  begin_write_statement(ws, out,
                        surface == 1   ? kHeaderNormal.bytes
                        : surface == 2 ? kHeaderTilt.bytes
                                       : kHeaderHorizontal.bytes);
  return end_write_statement(ws);
}

// The pattern of the statements below too: begin with the program, hand over the items in the
// order and of the type of its fields, and take the status from the end of the statement.
IoStatus write_units_line(RunState& run_state, OutputFile& out) {
  WriteStatement ws;
  begin_write_statement(ws, out, kUnitsLine.bytes);
  write_integer(ws, run_state.NUNITS);
  write_integer(ws, run_state.NUMSPT);
  return end_write_statement(ws);
}

IoStatus write_day_line(RunState& run_state, OutputFile& out) {
  WriteStatement ws;
  begin_write_statement(ws, out, kDayLine.bytes);
  write_integer(ws, run_state.NDAY);
  write_real(ws, run_state.ERV.v);
  return end_write_statement(ws);
}

IoStatus write_atmosphere_line(RunState& run_state, OutputFile& out) {
  WriteStatement ws;
  begin_write_statement(ws, out, kAtmosphereLine.bytes);
  write_real(ws, run_state.TAU5.v);
  write_real(ws, run_state.ALPHA.v);
  write_real(ws, run_state.W.v);
  write_real(ws, run_state.O3.v);
  return end_write_statement(ws);
}

IoStatus write_reflectance_block(RunState& run_state, OutputFile& out) {
  WriteStatement ws;
  begin_write_statement(ws, out, kReflectanceBlock.bytes);
  // The points are counted from 1 here, through at(). Wavelength and value alternate as the
  // program's fields do.
  for (int k = 1; k <= 6; ++k) {
    write_real(ws, at(run_state.RFWAV, k).v);
    write_real(ws, at(run_state.RFVAL, k).v);
  }
  return end_write_statement(ws);
}

IoStatus write_position_line(RunState& run_state, OutputFile& out) {
  WriteStatement ws;
  begin_write_statement(ws, out, kPositionLine.bytes);
  write_real(ws, run_state.Z.v);
  write_real(ws, run_state.TILT.v);
  write_real(ws, run_state.AI.v);
  return end_write_statement(ws);
}

IoStatus write_air_mass_line(RunState& run_state, OutputFile& out) {
  WriteStatement ws;
  begin_write_statement(ws, out, kAirMassLine.bytes);
  write_real(ws, run_state.AM.v);
  write_real(ws, run_state.SPR.v);
  write_real(ws, run_state.AMP.v);
  write_real(ws, run_state.AMO.v);
  return end_write_statement(ws);
}

namespace {

// The fields are read back out of the encoded bytes at compile time, so the quicker paths cannot
// drift from the format programs. Repeats count in full: 1 + 3 fields for the energy line, 1 + 2
// for a photon line.
constexpr FieldLine kEnergyFields = field_line_of(kEnergyLine.bytes);
constexpr FieldLine kPhotonFields = field_line_of(kPhotonLine.bytes);
static_assert(kEnergyFields.count == 4 && kPhotonFields.count == 3);
static_assert(write_detail::photon_lines<kPhotonFields>(), "the photon line's lanes are its fields'");
// Arrays of kSpectralLineFields entries hold the items of either shape; the functions below rely
// on it.
static_assert(kEnergyFields.count <= kSpectralLineFields);

// The names of the items each statement writes, as its write statement
// above gives them.
constexpr const char* kUnitsItems[] = {"NUNITS", "NUMSPT"};
constexpr const char* kDayItems[] = {"NDAY", "ERV"};
constexpr const char* kAtmosphereItems[] = {"TAU5", "ALPHA", "W", "O3"};
// These are the labels the block prints, not the names of the arrays RFWAV and RFVAL that the
// items come from.
constexpr const char* kReflectanceItems[] = {"W1", "R1", "W2", "R2", "W3", "R3", "W4", "R4", "W5", "R5", "W6", "R6"};
constexpr const char* kPositionItems[] = {"Z", "TILT", "AI"};
constexpr const char* kAirMassItems[] = {"AM", "SPR", "AMP", "AMO"};
constexpr const char* kEnergyItems[] = {"WL", "GLOB", "DNORM", "DIFF"};
constexpr const char* kPhotonPerMicrometreItems[] = {"WL", "PGLOB", "PDIR"};
constexpr const char* kPhotonPerElectronvoltItems[] = {"EPEV", "PGEV", "PDEV"};

// N is taken from the array, so the count cannot differ from the list of names. Whether the names
// match the program's fields is not checked here: a changed program needs its list changed with
// it.
template <std::size_t N>
constexpr ReportStatementLayout statement(const char* name, const Program& program, const char* const (&items)[N]) {
  return {name, program.bytes, items, static_cast<int>(N)};
}
constexpr ReportStatementLayout statement(const char* name, const Program& program) {
  return {name, program.bytes, nullptr, 0};
}

// The entries point at the constants above, which last as long as the program, so a reader of the
// layout may keep the pointers.
constexpr ReportStatementLayout kReportLayout[] = {
    statement("header_normal", kHeaderNormal),
    statement("header_tilt", kHeaderTilt),
    statement("header_horizontal", kHeaderHorizontal),
    statement("units", kUnitsLine, kUnitsItems),
    statement("day", kDayLine, kDayItems),
    statement("atmosphere", kAtmosphereLine, kAtmosphereItems),
    statement("reflectance", kReflectanceBlock, kReflectanceItems),
    statement("position", kPositionLine, kPositionItems),
    statement("air_mass", kAirMassLine, kAirMassItems),
    statement("energy_line", kEnergyLine, kEnergyItems),
    statement("photon_um_line", kPhotonLine, kPhotonPerMicrometreItems),
    statement("photon_ev_line", kPhotonLine, kPhotonPerElectronvoltItems),
};

// Tries the direct way into the record first and runs the format program when that declines. The
// second way writes the line from its start, so program must be the one Line was formed from, and
// both must give the same characters.
template <const FieldLine& Line>
IoStatus write_reals(OutputFile& out, const Program& program, const float* values) {
  if (write_reals_in_record<Line>(out, values)) return kOk;
  WriteStatement ws;
  begin_write_statement(ws, out, program.bytes);
  for (int k = 0; k < Line.count; ++k) write_real(ws, values[k]);
  return end_write_statement(ws);
}

}  // namespace

namespace {

template <const FieldLine& Line, std::size_t... K>
void shown_values(const float* values, double* out, std::index_sequence<K...>) {
  ((out[K] = shown_value<Line.code[K], Line.w[K], Line.d[K]>(values[K])), ...);
}

// The run state's line, as arrays of one.
SpectralLineArrays line_items(const RunState& s) {
  // The order is that of SpectralLineArrays' members. The pointers lead into s, so they hold while
  // s does, and only entry 0 may be read through them.
  return {&s.WL.v, &s.GLOB.v, &s.DNORM.v, &s.DIFF.v, &s.EPEV.v, &s.PGLOB.v, &s.PDIR.v, &s.PGEV.v, &s.PDEV.v};
}

// Where the items of the line of the shape NUNITS selects are, in the
// report's order: the energy line's four or a photon line's three.
int spectral_line_columns(std::int32_t nunits, const SpectralLineArrays& items, const float** columns) {
  // NUNITS 1 gives the energy line, 2 the photon line by WL, and any other value the one by EPEV.
  // For a photon line columns[3] is left unset, so callers go by the count returned.
  if (nunits == 1) {
    columns[0] = items.WL;
    columns[1] = items.GLOB;
    columns[2] = items.DNORM;
    columns[3] = items.DIFF;
    return kEnergyFields.count;
  }
  columns[0] = nunits == 2 ? items.WL : items.EPEV;
  columns[1] = nunits == 2 ? items.PGLOB : items.PGEV;
  columns[2] = nunits == 2 ? items.PDIR : items.PDEV;
  return kPhotonFields.count;
}

// The items themselves, of line j.
int spectral_line_items(std::int32_t nunits, const SpectralLineArrays& items, int j, float* values) {
  const float* columns[kSpectralLineFields];
  const int count = spectral_line_columns(nunits, items, columns);
  for (int k = 0; k < count; ++k) values[k] = columns[k][j];
  return count;
}

// Each value goes through its own field's code, width and decimals. A photon line has three
// values, so out[3] gets the NaN and every line fills all four entries.
void spectral_line_shown_values(std::int32_t nunits, const float* values, double* out) {
  if (nunits == 1) {
    shown_values<kEnergyFields>(values, out, std::make_index_sequence<kEnergyFields.count>{});
  } else {
    shown_values<kPhotonFields>(values, out, std::make_index_sequence<kPhotonFields.count>{});
    out[kPhotonFields.count] = std::numeric_limits<double>::quiet_NaN();
  }
}

IoStatus write_spectral_line_items(std::int32_t nunits, const float* values, OutputFile& out) {
  if (nunits == 1) return write_reals<kEnergyFields>(out, kEnergyLine, values);
  return write_reals<kPhotonFields>(out, kPhotonLine, values);
}

// The energy line's fields are all fixed, of at most five decimals: its
// lines' values are shown several lines at a time.
constexpr bool fixed_of_five_decimals_at_most(const FieldLine& line) {
  // The lanes take a set number of fields, so another count fails before any field is looked at.
  if (line.count != kFixedShownFields) return false;
  for (int k = 0; k < line.count; ++k)
    if (line.code[k] != kFixedField || line.d[k] > 5) return false;
  return true;
}
// Changing the energy line's format to one the lanes cannot show stops the build here instead of
// giving wrong values.
static_assert(fixed_of_five_decimals_at_most(kEnergyFields));
constexpr FixedShownControls kEnergyShown = fixed_shown_controls(kEnergyFields.w, kEnergyFields.d);
static_assert(kSpectralLineFields >= kFixedShownFields && kBlockLanes <= kFixedShownLinesMost &&
              kLineLanesMost == kFixedShownLinesMost);

}  // namespace

// WL, DNORM and EPEV come from the block's inputs, the rest from its results. Nothing is copied: b
// must outlive the arrays, as the blocks in run_sequence do.
SpectralLineArrays spectral_line_arrays(const BlockValues& b) {
  return {b.line_in.WL,     b.line_out.GLOB, b.line_in.DNORM, b.line_out.DIFF, b.line_in.EPEV,
          b.line_out.PGLOB, b.line_out.PDIR, b.line_out.PGEV, b.line_out.PDEV};
}

int spectral_line_values(const RunState& run_state, double* out) {
  float values[kSpectralLineFields];
  const int count = spectral_line_items(run_state.NUNITS, line_items(run_state), 0, values);
  spectral_line_shown_values(run_state.NUNITS, values, out);
  return count;
}

IoStatus write_spectral_line(std::int32_t nunits, const SpectralLineArrays& lines, int j, OutputFile& out) {
  float values[kSpectralLineFields];
  spectral_line_items(nunits, lines, j, values);
  return write_spectral_line_items(nunits, values, out);
}

// Both vector paths work on exactly kBlockLanes lines, which the assertion ties together; no count
// is passed, so the caller checks that it has a full block.
bool write_spectral_lines_at_once(std::int32_t nunits, const SpectralLineArrays& lines, OutputFile& out) {
  static_assert(kBlockLanes == kFixedLinesAtOnce && kBlockLanes == kPhotonLinesAtOnce);
  const float* columns[kSpectralLineFields];
  spectral_line_columns(nunits, lines, columns);
  return nunits == 1 ? write_reals_lines_in_record<kEnergyFields>(out, columns)
                     : write_reals_lines_in_record<kPhotonFields>(out, columns);
}

bool render_spectral_lines_at_once(std::int32_t nunits, const SpectralLineArrays& lines, char* text, int* length) {
  static_assert(kEnergyFields.width + 2 <= kSpectralLineLengthMost &&
                kPhotonFields.width + 2 <= kSpectralLineLengthMost);
  const float* columns[kSpectralLineFields];
  spectral_line_columns(nunits, lines, columns);
  if (nunits == 1) {
    *length = kEnergyFields.width + 2;
    return fixed_lines_lanes_in_use() &&
           render_fixed_lines_in_lanes(columns, write_detail::kFixedLinesControls<kEnergyFields>, text);
  }
  *length = kPhotonFields.width + 2;
  return photon_lines_lanes_in_use() && render_photon_lines_in_lanes(columns, text);
}

void spectral_lines_values(std::int32_t nunits, const SpectralLineArrays& lines, int n, double* out) {
  const float* columns[kSpectralLineFields];
  spectral_line_columns(nunits, lines, columns);
  // One bit for each line still to do: n = 3 gives binary 111. The shift needs n below the number
  // of bits in an unsigned.
  unsigned left = (1u << n) - 1u;
  if (nunits == 1 && fixed_shown_lanes_in_use())
    left = fixed_shown_values_of_lines(columns, n, kEnergyShown, out, kSpectralLineFields);
  else if (nunits != 1 && photon_lines_lanes_in_use())
    left = photon_shown_values_of_lines(columns, n, out, kSpectralLineFields);  // NaN in the last entries
  static_assert(kPhotonFields.count == kPhotonLinesFields && kSpectralLineFields == kPhotonLinesFields + 1);
  for (int j = 0; j < n; ++j) {
    if (((left >> j) & 1u) == 0) continue;
    float values[kSpectralLineFields];
    spectral_line_items(nunits, lines, j, values);
    spectral_line_shown_values(nunits, values, out + j * kSpectralLineFields);
  }
}

// The items of two statements in one array, the position line's three and then the air-mass line's
// four. One loop serves because all seven fields share one width and number of decimals.
void position_line_values(const RunState& run_state, double* out) {
  const float values[kPositionLineValues] = {run_state.Z.v,   run_state.TILT.v, run_state.AI.v, run_state.AM.v,
                                             run_state.SPR.v, run_state.AMP.v,  run_state.AMO.v};
  for (int k = 0; k < kPositionLineValues; ++k)
    out[k] = shown_value<kFixedField, kPositionFieldWidth, kPositionDecimals>(values[k]);
}

std::span<const ReportStatementLayout> report_layout() { return kReportLayout; }

// Goes through the same item choice and writer as the overload for arrays, with the run state as a
// block of one line, so a line comes out the same either way.
IoStatus write_spectral_line(RunState& run_state, OutputFile& out) {
  float values[kSpectralLineFields];
  spectral_line_items(run_state.NUNITS, line_items(run_state), 0, values);
  return write_spectral_line_items(run_state.NUNITS, values, out);
}

}  // namespace irr
