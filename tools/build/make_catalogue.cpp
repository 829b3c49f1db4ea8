// make_catalogue: builds the message catalogue "vorn.eer" from its readable
// source (src/failure/messages.txt, whose head comment describes the source
// format).
//
//   make_catalogue <source> <output>
//
// The output is the whole catalogue in the format of
// src/failure/catalogue_format.h.  Records the source does not fill are all
// zero.  Any fault in
// the source stops the tool with a message naming the line, and no output is
// left behind, so a broken source fails the build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "failure/catalogue_format.h"

namespace {

using namespace irr::catalogue;

// Thrown by fail() from any depth of parsing or building and caught in main, which prints it as
// source:line: what and exits with 1.
struct Fault {
  int line;
  std::string what;
};

[[noreturn]] void fail(int line, const std::string& what) { throw Fault{line, what}; }

// One entry of the source being read: a message or a phrase.
struct Entry {
  bool is_phrase = false;
  // Also the index of the entry's record in the image, so messages and phrases share one
  // numbering.
  int number = 0;  // condition code or phrase record
  int kind = 0;
  std::vector<int> references;
  std::string text;  // encoded
  // Separates a phrase given as "", which is allowed, from an entry with no text line at all,
  // which is refused.
  bool has_text = false;
  // The line of the header, not of the text. Lines count from 1, which lets build() use 0 for "not
  // defined".
  int line = 0;
};

int parse_number(const std::string& word, int low, int high, int line, const char* what) {
  // Only digits pass, so signs and spaces are refused, and the limit of six digits keeps std::stoi
  // from overflowing. Leading zeros are accepted: "007" gives 7.
  if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
    fail(line, std::string("expected a number for ") + what + ", found \"" + word + "\"");
  const int v = std::stoi(word);
  if (v < low || v > high)
    fail(line, std::string(what) + " " + word + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return v;
}

// The text between the first and the last double quote of a line, with its
// "%" notations turned into the catalogue's codes.
std::string parse_text(const std::string& line, int number) {
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  // With no quote both positions are npos, and with a single quote they are the same, so one
  // comparison covers that case too. Quotes between the outer two belong to the text and need no
  // escape.
  if (open == std::string::npos || close == open) fail(number, "a text must be written between double quotes");
  if (line.find_first_not_of(" \t") != open || line.find_first_not_of(" \t", close + 1) != std::string::npos)
    fail(number, "nothing may stand before or after a quoted text");
  const std::string raw = line.substr(open + 1, close - open - 1);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c > 0x7E) fail(number, "texts hold printable ASCII characters only");
    if (c != '%') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Each notation becomes two bytes: "5%%" is stored as 5, %, & and "%P267" as % and 0x13. The
    // index moves on by one less than the notation's length because the loop adds the last step. A
    // "%" cut short by the closing quote matches none of them and is refused.
    if (raw.compare(i, 2, "%%") == 0) {
      out += "%&";
      i += 1;
    } else if (raw.compare(i, 5, "%P267") == 0) {
      out += "%\x13";
      i += 4;
    } else if (raw.compare(i, 5, "%P264") == 0) {
      out += "%\x14";
      i += 4;
    } else {
      fail(number, "\"%\" must begin %%, %P267 or %P264");
    }
  }
  return out;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Reads the words of a header line; w must not be empty, which parse() ensures by skipping blank
// lines. The text is left for parse() to add.
Entry parse_header(const std::vector<std::string>& w, int line) {
  Entry e;
  e.line = line;
  if (w[0] == "phrase") {
    if (w.size() != 2) fail(line, "a phrase line is: phrase <record>");
    e.is_phrase = true;
    e.number = parse_number(w[1], kFirstPhrase, kLastPhrase, line, "phrase record");
    if (phrase_size(e.number) == 0) fail(line, "phrase record " + w[1] + " is never read");
    return e;
  }
  if (w[0] != "message") fail(line, "expected \"message\", \"phrase\" or a quoted text, found \"" + w[0] + "\"");
  if (w.size() < 2) fail(line, "a message line is: message <code> [kind <k>] [refs <a.b.c.d>]");
  e.number = parse_number(w[1], 1, 255, line, "condition code");
  bool kind_seen = false, refs_seen = false;
  // Options come as name and value pairs in either order. A repeated option fails its "seen" test
  // and falls through to the last branch, which refuses it.
  for (std::size_t i = 2; i < w.size(); i += 2) {
    if (i + 1 >= w.size()) fail(line, "\"" + w[i] + "\" needs a value");
    if (w[i] == "kind" && !kind_seen) {
      kind_seen = true;
      e.kind = parse_number(w[i + 1], 0, 255, line, "reference kind");
    } else if (w[i] == "refs" && !refs_seen) {
      refs_seen = true;
      std::string numbers = w[i + 1];
      std::size_t start = 0;
      // Splits at the dots: "1.20.3" gives 1, 20 and 3. An empty piece, as in "1..3" or "1.",
      // reaches parse_number as an empty word and is refused there.
      for (;;) {
        const std::size_t dot = numbers.find('.', start);
        e.references.push_back(
            parse_number(numbers.substr(start, dot == std::string::npos ? std::string::npos : dot - start), 1, 255,
                         line, "reference number"));
        if (dot == std::string::npos) break;
        start = dot + 1;
      }
      // Keeps build() from writing references beyond the bytes reserved for them.
      if (e.references.size() > kReferenceCount) fail(line, "at most four reference numbers");
    } else {
      fail(line, "unexpected \"" + w[i] + "\" (once each: kind <k>, refs <a.b.c.d>)");
    }
  }
  return e;
}

// Can run only once an entry is closed, since its text may be spread over several lines. The limit
// applies to encoded bytes, so "%P264" counts as two, not five.
void check_complete(const Entry& e) {
  if (!e.has_text) fail(e.line, "the entry has no text line");
  const int limit = e.is_phrase ? phrase_size(e.number) : kTextSize;
  if (static_cast<int>(e.text.size()) > limit)
    fail(e.line, (e.is_phrase ? "phrase " : "message ") + std::to_string(e.number) + " is " +
                     std::to_string(e.text.size()) + " bytes in the catalogue, more than its " + std::to_string(limit));
  if (!e.is_phrase && e.text.empty()) fail(e.line, "a message text may not be empty");
}

// Holds the latest header in current while text lines add to it. The next header, or the end of
// the input, closes the entry, checks it and stores it.
std::vector<Entry> parse(std::istream& in) {
  std::vector<Entry> entries;
  std::optional<Entry> current;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The stream is binary, so a source with CRLF line ends still carries the '\r' here; left in
    // place, it would count as something after the closing quote.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (line[first] == '"') {
      if (!current) fail(number, "a text line must follow a message or phrase line");
      // Successive text lines are joined with nothing between them: "ab" then "cd" gives "abcd".
      // Each line is decoded alone, so a "%" notation cannot run over two lines.
      current->text += parse_text(line, number);
      current->has_text = true;
      continue;
    }
    if (current) {
      check_complete(*current);
      entries.push_back(*current);
    }
    current = parse_header(words_of(line), number);
  }
  // No header follows the last entry, so it is closed here.
  if (current) {
    check_complete(*current);
    entries.push_back(*current);
  }
  return entries;
}

// Lays the entries into a zero-filled image in which record n starts at n * kRecordSize. It relies
// on the sizes and ranges already checked by parse().
std::string build(const std::vector<Entry>& entries) {
  std::string image(static_cast<std::size_t>(kRecordCount) * kRecordSize, '\0');
  std::vector<int> defined_at(kRecordCount, 0);
  // Message codes start at 1, so no message lands on record 0, where the tag is placed.
  image.replace(0, kVersionTagSize, kVersionTag);
  for (const Entry& e : entries) {
    if (defined_at[e.number] != 0)
      fail(e.line, std::string(e.is_phrase ? "phrase " : "message ") + std::to_string(e.number) +
                       " is already given on line " + std::to_string(defined_at[e.number]));
    defined_at[e.number] = e.line;
    const std::size_t at = static_cast<std::size_t>(e.number) * kRecordSize;
    // Replaces exactly as many bytes as it inserts. The image therefore keeps its length, and the
    // records after this one keep their offsets.
    image.replace(at, e.text.size(), e.text);
    if (!e.is_phrase) {
      image[at + kKindByte] = static_cast<char>(e.kind);
      for (std::size_t i = 0; i < e.references.size(); ++i)
        image[at + kReferenceByte + i] = static_cast<char>(e.references[i]);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_catalogue <source> <output>\n";
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << source << ": cannot be read\n";
    return 1;
  }
  std::string image;
  try {
    // The whole image is built in memory before any output is opened, so a fault in the source
    // leaves an existing catalogue untouched.
    image = build(parse(in));
  } catch (const Fault& f) {
    std::cerr << source << ":" << f.line << ": " << f.what << "\n";
    return 1;
  }
  // Written beside the target and renamed into place, so that a failed run
  // never leaves a partial catalogue.
  const std::string partial = output + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    // Closing flushes the buffered bytes, so a write error may show only now; the stream is tested
    // after this call for that reason.
    out.close();
    if (!out) {
      std::cerr << partial << ": cannot be written\n";
      std::remove(partial.c_str());
      return 1;
    }
  }
  // The partial file lies in the same directory as the target, so the rename does not have to
  // cross file systems.
  if (std::rename(partial.c_str(), output.c_str()) != 0) {
    std::cerr << output << ": cannot be replaced\n";
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
