// The record format of the message catalogue "vorn.eer", shared by the
// program, the catalogue tool (tools/build/make_catalogue.cpp) and the
// catalogue's fuzz target; tests/robustness_test.py repeats the record size.
//
// The catalogue is kRecordCount fixed records of kRecordSize bytes.  Record 0
// starts with the version tag.  Records 1 to 255 hold the message of each
// condition code: its text, zero-padded, in bytes 0 to kTextSize - 1, the
// kind of its reference in byte kKindByte and up to four reference numbers
// from byte kReferenceByte (a 0 ends them).  Records kFirstPhrase to
// kLastPhrase hold the phrases that join a report's pieces, each read only up
// to its size (or to a 0 byte).
#pragma once

namespace irr::catalogue {

inline constexpr int kRecordSize = 152;
inline constexpr int kRecordCount = 269;
inline constexpr int kTextSize = 147;
inline constexpr int kKindByte = 147;
inline constexpr int kReferenceByte = 148;
inline constexpr int kReferenceCount = 4;

inline constexpr char kVersionTag[] = "#vorn 1.10";
inline constexpr int kVersionTagSize = sizeof kVersionTag - 1;

inline constexpr int kFirstPhrase = 256;
inline constexpr int kLastPhrase = 268;
inline constexpr int kPhraseCount = kLastPhrase - kFirstPhrase + 1;
inline constexpr int kLongestPhrase = 63;

// The bytes of each phrase record that the program reads; 0 for the two
// records it never reads.
inline constexpr int phrase_size(int record) {
  constexpr int kSize[kPhraseCount] = {15, 31, 63, 15, 15, 63, 31, 0, 63, 63, 0, 15, 15};
  return record >= kFirstPhrase && record <= kLastPhrase ? kSize[record - kFirstPhrase] : 0;
}

// The phrases a report shows, by record.
inline constexpr int kPhraseBeforePosition = 260;    // between the record number and the position
inline constexpr int kPhraseBeforeReferences = 262;  // before the reference numbers
inline constexpr int kPhraseReferencesKind0 = 264;   // after them for reference kind 0; also code kCodePhrase264
inline constexpr int kPhraseReferencesKind1 = 265;   // after them for reference kind 1
inline constexpr int kPhraseProgramName = 267;       // the code kCodeProgramName

// The phrase records loaded, in the order they are loaded: each must be
// readable for the catalogue to be usable, though only those above are shown.
inline constexpr int kLoadOrder[] = {259, 257, 258, 260, 261, 262, 256, 264, 265, 268, 267};

// The codes of a message text: "%" and one of these bytes.
inline constexpr char kCodeIntroducer = '%';
inline constexpr char kCodeProgramName = '\x13';  // phrase kPhraseProgramName
inline constexpr char kCodePhrase264 = '\x14';    // phrase kPhraseReferencesKind0
inline constexpr char kCodePercent = '&';         // a single "%"

}  // namespace irr::catalogue
