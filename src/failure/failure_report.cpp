/*
 * Turns a raw I/O status into report text in the message buffer. The low byte of the reported
 * status picks a catalogue record, and its context bits decide whether file and record details
 * follow. With a usable catalogue, the pieces pass through one pending line, which expands percent
 * codes and sends out finished lines as it fills. Without one, or when the record cannot be read,
 * a fixed sentence with the error number is written instead.
 */
#include "failure/failure_report.h"

#include <string>

#include "failure/termination.h"

namespace irr {

namespace {

constexpr std::size_t kFoldAt = 79;

std::string decimal(long long v) { return std::to_string(v); }

// The report as it is built: the pending line, folded into lines of at most
// 79 characters that go to the message buffer.
struct PendingLine {
  const Catalogue& cat;
  MessageBuffer& message;
  std::string text;
  bool stopped = false;  // a "%" code this report cannot expand was met

  void fold() {
    // Folding already at 79 leaves at most 78 characters pending, so the final period still fits
    // in a 79-character line.
    while (text.size() >= kFoldAt) {
      // The last blank among positions 2 to 80 (from 1).
      std::size_t cut = 0;
      const std::size_t last = text.size() < 80 ? text.size() : 80;
      // The search stops at position 2 because a cut of 0 would remove nothing and the loop would
      // not end. A blank at position 80 gives a cut of 79, the longest line.
      for (std::size_t i = last; i >= 2; --i) {
        if (text[i - 1] == ' ') {
          cut = i - 1;  // characters before it
          break;
        }
      }
      if (cut == 0) cut = kFoldAt;
      message_append(message, text.data(), cut);
      message_append(message, "\r\n", 2);
      // The blank at the cut stays and begins the next line, where the search passes over it.
      text.erase(0, cut);
    }
  }

  // Appends a piece, expanding its "%" codes, then folds.
  void append(const char* piece, std::size_t size) {
    if (stopped) return;
    for (std::size_t i = 0; i < size; ++i) {
      if (piece[i] != catalogue::kCodeIntroducer) {
        text.push_back(piece[i]);
        continue;
      }
      // A "%" at the end of a piece gets a zero code, since a code is not carried over into the
      // next piece.
      const char code = i + 1 < size ? piece[i + 1] : '\0';
      if (code == catalogue::kCodeProgramName) {
        const Phrase& p = catalogue_phrase(cat, catalogue::kPhraseProgramName);
        // The phrase goes in as it is; a "%" inside it is not expanded again.
        text.append(p.text, static_cast<std::size_t>(p.size));
      } else if (code == catalogue::kCodePhrase264) {
        const Phrase& p = catalogue_phrase(cat, catalogue::kPhraseReferencesKind0);
        text.append(p.text, static_cast<std::size_t>(p.size));
      } else if (code == catalogue::kCodePercent) {
        text.push_back(catalogue::kCodeIntroducer);
      } else {
        stopped = true;  // the report shows the text up to the code
        break;
      }
      ++i;
    }
    fold();
  }
  void append(const std::string& s) { append(s.data(), s.size()); }
  void append(const Phrase& p) { append(p.text, static_cast<std::size_t>(p.size)); }
};

void compose_full_report(int status, const MessageRecord& m, const FailureContext& c, const Catalogue& cat,
                         MessageBuffer& message) {
  PendingLine line{cat, message, {}};
  line.append(m.text, static_cast<std::size_t>(m.text_size));
  if (m.reference_count > 0) {
    line.append(catalogue_phrase(cat, catalogue::kPhraseBeforeReferences));
    std::string numbers;
    // References 6, 2 and 1 become "6.2.1", which is appended as one piece.
    for (int i = 0; i < m.reference_count; ++i) {
      if (i > 0) numbers.push_back('.');
      numbers += decimal(m.references[i]);
    }
    line.append(numbers);
    if (m.reference_kind == 0) line.append(catalogue_phrase(cat, catalogue::kPhraseReferencesKind0));
    if (m.reference_kind == 1) line.append(catalogue_phrase(cat, catalogue::kPhraseReferencesKind1));
  }
  if ((status & kFileContextBit) && c.recorded) {
    line.append(",", 1);
    line.append(" FILE=", 6);
    line.append(c.name, std::char_traits<char>::length(c.name));
    line.append(", UNIT=", 7);
    line.append(decimal(c.unit));
    // Record and position appear only within the file part, so the record bit alone shows nothing.
    if (status & kRecordContextBit) {
      line.append(" RECORD=", 8);
      line.append(decimal(c.record));
      line.append(catalogue_phrase(cat, catalogue::kPhraseBeforePosition));
      line.append(decimal(c.position));
    }
  }
  message_append(message, line.text.data(), line.text.size());
  if (!line.stopped) message_append(message, ".\r\n", 3);
}

}  // namespace

void compose_failure_report(IoStatus raw, const FailureContext& context, Catalogue& cat, MessageBuffer& message) {
  const int status = reported_status(raw);
  // End of file is reported as 0x485D: its low byte 0x5D selects record 93, and the fallback texts
  // show the number 94.
  const int code = status & 0xFF;
  const std::string number = decimal(code + 1);
  switch (catalogue_state(cat)) {
    case CatalogueState::kUsable: {
      MessageRecord m;
      if (read_message_record(cat, code, &m)) {
        compose_full_report(status, m, context, cat, message);
      } else {
        message_append(message, "Missing error text, error # ");
        message_append(message, number.c_str());
      }
      break;
    }
    case CatalogueState::kIncompatible:
      message_append(message, "Incompatible error file \"VORN.EER\", error # ");
      message_append(message, number.c_str());
      break;
    default:
      message_append(message, "Cannot open error file \"VORN.EER\", error # ");
      message_append(message, number.c_str());
      break;
  }
}

// Closing empties the list of units, and the result is the same whatever the status.
int report_failure(Termination& t, IoStatus raw) {
  close_all_units(t);  // a failure while closing is not reported
  compose_failure_report(raw, t.context, t.catalogue, t.message);
  return kFailedRunStatus;
}

}  // namespace irr
