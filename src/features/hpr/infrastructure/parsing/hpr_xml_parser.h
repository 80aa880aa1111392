#pragma once

#include "common/errors.h"
#include "features/hpr/infrastructure/parsing/hpr_parsed.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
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

// One HPR document, parsed once and then asked questions. Every question works
// on the document as it stands at that moment; a failed question leaves the
// parser usable. Not thread-safe: one thread from construction to the last
// question.
class HprXmlParser {
public:
    // UTF-8 text; an encoding named in the XML declaration is not consulted.
    // The buffer is parsed in place and kept for the parser's life.
    explicit HprXmlParser(QByteArray utf8Text);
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
    // Holds the document's nodes where large pages are available (none
    // otherwise); declared before the document, so it ends after it.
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
