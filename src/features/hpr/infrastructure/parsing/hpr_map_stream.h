#pragma once

#include "features/hpr/infrastructure/parsing/hpr_parsed.h"
#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vedurix {

// A base machine position in degrees, south and west negative.
struct HprMapPosition {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const HprMapPosition &) const = default;
};

// What the map of a harvest file shows of it.
struct HprMapFacts {
    HprDateTime creationDate;
    QString objectName;
    QString objectUserId;
    std::optional<QString> contractNumber;
    HprDateTime startDate;
    std::optional<HprDateTime> endDate;
    std::int64_t firstStemNumber = 0; // the smallest
    std::int64_t lastStemNumber = 0;  // the largest
    std::int64_t stemCount = 0;
    // The stems' base machine positions: stems by ascending stem number (equal
    // numbers in document order), each stem's positions in document order.
    std::vector<HprMapPosition> positions;
    bool operator==(const HprMapFacts &) const = default;
};

// Reads the map's facts from a harvest document given in pieces of any size,
// in one pass, keeping only what the facts hold: a file of hundreds of
// megabytes is read in the memory of its positions. It accepts exactly the
// documents that HprXmlParser accepts for the map (sortStems, parseHpr and
// the questions after them): every element and value that parser reads is
// checked here too, the first of a name where it takes the first and every
// one where it takes every one, and nothing else is. The text must be strict
// UTF-8; an encoding named in the XML declaration is not consulted, and
// namespace prefixes stay part of the names.
class HprMapStreamReader {
public:
    HprMapStreamReader();
    ~HprMapStreamReader();
    HprMapStreamReader(const HprMapStreamReader &) = delete;
    HprMapStreamReader &operator=(const HprMapStreamReader &) = delete;

    // Throws HprFormatError as soon as the text read so far cannot be an HPR
    // document this program reads.
    void add(const char *data, qsizetype size);
    // Ends the text. Throws HprFormatError when the document is incomplete or
    // lacks what the map needs (a stem among others).
    HprMapFacts finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Up to this size of text the whole document is read at once instead: the
// whole-document parser reads a real harvest file several times faster than
// the streaming reader (hpr_read_bench), and its memory, a few times the
// text's size, stays well below what a large file's streaming is allowed.
constexpr qint64 hprWholeDocumentLimit = qint64(8) << 20;

// The same facts as HprMapStreamReader gives, from a whole document in memory
// read by HprXmlParser. Throws HprFormatError for any text the streaming
// reader refuses, strict UTF-8 included.
HprMapFacts hprMapFactsOfDocument(QByteArray utf8Text);

} // namespace vedurix
