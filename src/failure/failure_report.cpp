#include "failure/failure_report.h"

#include <string>

#include "failure/failure_context.h"
#include "failure/message_catalogue.h"
#include "failure/termination.h"
#include "platform/message_buffer.h"

namespace irr {

namespace {

constexpr std::size_t kFoldAt = 79;

std::string decimal(long long v) { return std::to_string(v); }

// The report as it is built: the pending line, folded into lines of at most
// 79 characters that go to the message buffer.
struct PendingLine {
  std::string text;
  bool stopped = false;  // a "%" code this report cannot expand was met

  void fold() {
    while (text.size() >= kFoldAt) {
      // The last blank among positions 2 to 80 (from 1).
      std::size_t cut = 0;
      const std::size_t last = text.size() < 80 ? text.size() : 80;
      for (std::size_t i = last; i >= 2; --i) {
        if (text[i - 1] == ' ') {
          cut = i - 1;  // characters before it
          break;
        }
      }
      if (cut == 0) cut = kFoldAt;
      message_append(text.data(), cut);
      message_append("\r\n", 2);
      text.erase(0, cut);
    }
  }

  // Appends a piece, expanding its "%" codes, then folds.
  void append(const char* piece, std::size_t size) {
    if (stopped) return;
    for (std::size_t i = 0; i < size; ++i) {
      if (piece[i] != '%') {
        text.push_back(piece[i]);
        continue;
      }
      const char code = i + 1 < size ? piece[i + 1] : '\0';
      if (code == '\x13') {
        const Phrase& p = catalogue_phrase(267);
        text.append(p.text, static_cast<std::size_t>(p.size));
      } else if (code == '\x14') {
        const Phrase& p = catalogue_phrase(264);
        text.append(p.text, static_cast<std::size_t>(p.size));
      } else if (code == '&') {
        text.push_back('%');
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

void compose_full_report(int status, const MessageRecord& m) {
  PendingLine line;
  line.append(m.text, static_cast<std::size_t>(m.text_size));
  if (m.reference_count > 0) {
    line.append(catalogue_phrase(262));
    std::string numbers;
    for (int i = 0; i < m.reference_count; ++i) {
      if (i > 0) numbers.push_back('.');
      numbers += decimal(m.references[i]);
    }
    line.append(numbers);
    if (m.reference_kind == 0) line.append(catalogue_phrase(264));
    if (m.reference_kind == 1) line.append(catalogue_phrase(265));
  }
  const FailureContext& c = g_failure_context;
  if ((status & kFileContextBit) && c.recorded) {
    line.append(",", 1);
    line.append(" FILE=", 6);
    line.append(c.name, std::char_traits<char>::length(c.name));
    line.append(", UNIT=", 7);
    line.append(decimal(c.unit));
    if (status & kRecordContextBit) {
      line.append(" RECORD=", 8);
      line.append(decimal(c.record));
      line.append(catalogue_phrase(260));
      line.append(decimal(c.position));
    }
  }
  message_append(line.text.data(), line.text.size());
  if (!line.stopped) message_append(".\r\n", 3);
}

}  // namespace

void compose_failure_report(IoStatus raw) {
  const int status = reported_status(raw);
  const int code = status & 0xFF;
  const std::string number = decimal(code + 1);
  switch (catalogue_state()) {
    case CatalogueState::kUsable: {
      MessageRecord m;
      if (read_message_record(code, &m)) {
        compose_full_report(status, m);
      } else {
        message_append("Missing error text, error # ");
        message_append(number.c_str());
      }
      break;
    }
    case CatalogueState::kIncompatible:
      message_append("Incompatible error file \"VORN.EER\", error # ");
      message_append(number.c_str());
      break;
    default:
      message_append("Cannot open error file \"VORN.EER\", error # ");
      message_append(number.c_str());
      break;
  }
}

void report_failure(IoStatus raw) {
  close_all_units();  // a failure while closing is not reported
  compose_failure_report(raw);
  message_write();
  end_run(4);
}

}  // namespace irr
