#pragma once

#include "common/errors.h"
#include "features/hpr/infrastructure/parsing/hpr_parsed.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace vedurix {

class ParseArena;

// The document is not an HPR document this program can read: malformed XML,
// no element, a required element or attribute missing, or a value that does
// not read as its kind.
class HprFormatError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// The number kinds of an HPR document, read as the parser reads them: an
// optionally signed decimal integer, and a decimal number with "." and an
// optional exponent; white space around either is ignored. None for any other
// text.
std::optional<std::int64_t> readHprInteger(std::string_view text);
std::optional<double> readHprReal(std::string_view text);

// One HPR document, parsed once and then asked questions. Every question works
// on the document as it stands at that moment; a failed question leaves the
// parser usable. Not thread-safe: one thread from construction to the last
// question.
class HprXmlParser {
public:
    // Where the document's nodes are kept.
    enum class NodeMemory {
        // In an arena of large pages for a document of at least
        // arenaMinimumTextSize where the system offers large pages; from the
        // general allocator otherwise.
        automatic,
        // In the arena whatever the document's size, where the system offers
        // large pages: for checking the arena on small documents.
        arenaWherePossible,
    };
    // Below this the general allocator's reused memory is faster than fresh
    // arena blocks (hpr_read_bench: a 26 MB file reads in about 0.07 s
    // without the arena against 0.08-0.11 s with it, a 2 MB harvest file in
    // 3 ms against 6 ms). Above it the general allocator gives its memory
    // back between documents and faults it in again page by page, and the
    // arena reads twice as fast (about 0.3 s against 0.5-0.7 s for 50 MB).
    static constexpr std::size_t arenaMinimumTextSize = std::size_t(28) << 20;

    // UTF-8 text; an encoding named in the XML declaration is not consulted.
    // The buffer is parsed in place and kept for the parser's life.
    explicit HprXmlParser(QByteArray utf8Text, NodeMemory nodeMemory = NodeMemory::automatic);
    explicit HprXmlParser(const QString &text);
    ~HprXmlParser();
    HprXmlParser(const HprXmlParser &) = delete;
    HprXmlParser &operator=(const HprXmlParser &) = delete;

    // Puts the machine's stems in ascending order of their stem numbers.
    void sortStems();

    HarvestedProduction parseHpr() const;
    std::int64_t getStemCount() const;
    std::int64_t getFirstStemNumber() const;
    std::int64_t getLastStemNumber() const;
    ObjectDefinition getObjectDefinition() const;
    HprDateTime getCreationDate() const;

private:
    pugi::xml_node root() const;
    pugi::xml_node machineElement() const;
    QString sharedText(std::string_view text) const;

    HarvestedProductionHeader parseHarvestedProductionHeader(const pugi::xml_node &element) const;
    Machine parseMachine(const pugi::xml_node &element) const;
    ObjectDefinition parseObjectDefinition(const pugi::xml_node &element) const;
    SpeciesGroupDefinition parseSpeciesGroupDefinition(const pugi::xml_node &element) const;
    ProductDefinition parseProductDefinition(const pugi::xml_node &element) const;
    ClassifiedProductDefinition parseClassifiedProductDefinition(const pugi::xml_node &element) const;
    UnclassifiedProductDefinition parseUnclassifiedProductDefinition(const pugi::xml_node &element) const;
    Stem parseStem(const pugi::xml_node &element) const;
    StemCoordinates parseStemCoordinates(const pugi::xml_node &element) const;
    SingleTreeProcessedStem parseSingleTreeProcessedStem(const pugi::xml_node &element) const;
    Log parseLog(const pugi::xml_node &element) const;
    LogMeasurement parseLogMeasurement(const pugi::xml_node &element) const;

    // Stops the arena being recognised as the source of pugixml's memory, then ends it.
    struct ArenaRelease {
        void operator()(ParseArena *arena) const;
    };

    QByteArray buffer_;
    // Holds the document's nodes when nodeMemory and the system call for it
    // (none otherwise); declared before the document, so it ends after it.
    std::unique_ptr<ParseArena, ArenaRelease> arena_;
    std::unique_ptr<pugi::xml_document> document_;
    // Category texts repeat on every stem and log; sharing one QString per
    // distinct text keeps a large file's model small. Bounded, so a hostile
    // file cannot grow it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    mutable std::unordered_map<std::string, QString, TextHash, std::equal_to<>> sharedTexts_;
};

} // namespace vedurix
