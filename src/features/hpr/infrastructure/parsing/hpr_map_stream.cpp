#include "features/hpr/infrastructure/parsing/hpr_map_stream.h"

#include "common/utf8.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vedurix {
namespace {

// The elements the map's reading looks into; every other element is skipped
// with all it holds.
enum class Kind : std::uint8_t {
    leaf, // a value: its inner text is gathered
    root,
    header,
    machine,
    speciesGroup,
    product,
    classified,
    unclassified,
    object,
    stem,
    coordinates,
    processed,
    log,
    measurement,
};

// How a value's inner text must read.
enum class Value : std::uint8_t { text, integer, real, dateTime, anything };

// Where a value goes, when the facts keep it.
enum class Field : std::uint8_t {
    none,
    creationDate,
    objectName,
    objectUserId,
    contractNumber,
    startDate,
    endDate,
    stemNumber,
    latitude,
    longitude,
};

struct Child {
    const char *name;
    Kind kind;
    bool every; // every child of the name, or only the first
    bool required;
    Value value = Value::text;
    Field field = Field::none;
    const char *attribute = nullptr; // required on a value's element
};

struct ElementShape {
    const char *name; // for the failures' texts
    std::vector<Child> children;
    std::vector<const char *> attributes; // required
};

using enum Kind;
using enum Value;

constexpr bool first = false;
constexpr bool every = true;
constexpr bool required = true;
constexpr bool optional = false;

// What HprXmlParser reads of each element, as it reads it.
const ElementShape &shapeOf(Kind kind) {
    static const ElementShape rootSpec{"the root element",
                                       {{"HarvestedProductionHeader", header, first, required},
                                        {"Machine", machine, first, required}},
                                       {"areaUnit", "diameterUnit", "lengthUnit", "volumeUnit", "weightUnit", "version",
                                        "messageType"}};
    static const ElementShape headerSpec{"HarvestedProductionHeader",
                                         {{"SenderApplication", leaf, first, optional},
                                          {"CreationDate", leaf, first, required, dateTime, Field::creationDate},
                                          {"ModificationDate", leaf, first, required, dateTime},
                                          {"ApplicationVersionCreated", leaf, first, required},
                                          {"ApplicationVersionModified", leaf, first, required},
                                          {"CountryCode", leaf, first, required, integer}},
                                         {}};
    static const ElementShape machineSpec{"Machine",
                                          {{"MachineKey", leaf, first, required},
                                           {"MachineUserID", leaf, first, required},
                                           {"MachineApplicationVersion", leaf, first, required},
                                           {"MachineBaseManufacturer", leaf, first, required},
                                           {"MachineBaseModel", leaf, first, required},
                                           {"SpeciesGroupDefinition", speciesGroup, every, optional},
                                           {"ProductDefinition", product, every, optional},
                                           {"ObjectDefinition", object, first, required},
                                           {"Stem", stem, every, optional}},
                                          {"machineCategory"}};
    static const ElementShape speciesGroupSpec{"SpeciesGroupDefinition",
                                               {{"SpeciesGroupKey", leaf, first, required, integer},
                                                {"SpeciesGroupModificationDate", leaf, first, required, dateTime},
                                                {"SpeciesGroupUserID", leaf, first, required},
                                                {"SpeciesGroupName", leaf, first, required}},
                                               {}};
    static const ElementShape productSpec{"ProductDefinition",
                                          {{"ProductKey", leaf, first, required, integer},
                                           {"ClassifiedProductDefinition", classified, first, optional},
                                           {"UnclassifiedProductDefinition", unclassified, first, optional}},
                                          {}};
    static const ElementShape classifiedSpec{"ClassifiedProductDefinition",
                                             {{"SpeciesGroupKey", leaf, first, required, integer},
                                              {"ProductName", leaf, first, required},
                                              {"ModificationDate", leaf, first, required, dateTime},
                                              {"ProductUserID", leaf, first, required}},
                                             {}};
    static const ElementShape unclassifiedSpec{"UnclassifiedProductDefinition",
                                               {{"ProductName", leaf, first, required}},
                                               {}};
    static const ElementShape objectSpec{"ObjectDefinition",
                                         {{"ObjectKey", leaf, first, required, integer},
                                          {"ObjectUserID", leaf, first, required, text, Field::objectUserId},
                                          {"ObjectName", leaf, first, required, text, Field::objectName},
                                          {"ObjectModificationDate", leaf, first, optional, dateTime},
                                          {"ContractNumber", leaf, first, optional, text, Field::contractNumber},
                                          {"StartDate", leaf, first, required, dateTime, Field::startDate},
                                          {"EndDate", leaf, first, optional, dateTime, Field::endDate}},
                                         {}};
    static const ElementShape stemSpec{"Stem",
                                       {{"StemKey", leaf, first, required, integer},
                                        {"ObjectKey", leaf, first, required, integer},
                                        {"SpeciesGroupKey", leaf, first, required, integer},
                                        {"HarvestDate", leaf, first, optional, dateTime},
                                        {"StemNumber", leaf, first, required, integer, Field::stemNumber},
                                        {"ProcessingCategory", leaf, first, required},
                                        {"StemCoordinates", coordinates, every, optional},
                                        {"SingleTreeProcessedStem", processed, first, optional}},
                                       {}};
    static const ElementShape coordinatesSpec{
        "StemCoordinates",
        {{"Latitude", leaf, first, required, real, Field::latitude, "latitudeCategory"},
         {"Longitude", leaf, first, required, real, Field::longitude, "longitudeCategory"},
         // Required as an element; harvesters write all sorts into it.
         {"Altitude", leaf, first, required, anything}},
        {"receiverPosition"}};
    static const ElementShape processedSpec{"SingleTreeProcessedStem",
                                            {{"DBH", leaf, first, required, integer}, {"Log", log, every, optional}},
                                            {}};
    static const ElementShape logSpec{"Log",
                                      {{"LogKey", leaf, first, required, integer},
                                       {"ProductKey", leaf, first, required, integer},
                                       {"LogMeasurement", measurement, first, required}},
                                      {}};
    static const ElementShape measurementSpec{"LogMeasurement",
                                              {{"LogDiameter", leaf, every, optional, integer, Field::none,
                                                "logDiameterCategory"},
                                               {"LogLength", leaf, first, required, integer}},
                                              {"logMeasurementCategory"}};
    static const ElementShape leafSpec{"a value", {}, {}};
    switch (kind) {
    case root:
        return rootSpec;
    case header:
        return headerSpec;
    case machine:
        return machineSpec;
    case speciesGroup:
        return speciesGroupSpec;
    case product:
        return productSpec;
    case classified:
        return classifiedSpec;
    case unclassified:
        return unclassifiedSpec;
    case object:
        return objectSpec;
    case stem:
        return stemSpec;
    case coordinates:
        return coordinatesSpec;
    case processed:
        return processedSpec;
    case log:
        return logSpec;
    case measurement:
        return measurementSpec;
    case leaf:
        break;
    }
    return leafSpec;
}

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString quoted(std::string_view text) {
    constexpr std::size_t shown = 80;
    QString out = fromUtf8(text.substr(0, shown));
    if (text.size() > shown)
        out += QStringLiteral("...");
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char *attributeOf(const XML_Char **attributes, const char *name) {
    for (const XML_Char **at = attributes; *at; at += 2)
        if (std::strcmp(at[0], name) == 0)
            return at[1];
    return nullptr;
}

const std::string baseMachinePosition = "Base machine position";

struct StemEntry {
    std::int64_t number;
    std::size_t firstPosition;
    std::size_t positionCount;
};
} // namespace

struct HprMapStreamReader::State {
    // One open element that is looked into.
    struct Frame {
        Kind kind;
        const Child *child;     // how the parent takes it; none for the root
        std::uint32_t seen = 0; // the children of the shape met so far, by index
        // A value's element, or one inside it, that holds an element or a
        // CDATA section: white space alone beside them is not part of the text.
        bool holdsNodes = false;
    };

    XML_Parser parser = XML_ParserCreate("UTF-8");
    Utf8Check utf8;
    std::optional<QString> failure;
    std::vector<Frame> frames;
    bool rootSeen = false;
    // Elements below a skipped one, which are skipped with it.
    std::size_t skippedDepth = 0;

    // The inner text of the value being read, and the white space of the
    // current run of text, which counts only in some places.
    std::string text;
    std::string pendingBlank;
    bool runHasText = false;
    bool inCdata = false;
    // The category attribute of the value being read.
    std::string category;

    HprMapFacts facts;
    std::vector<StemEntry> stems;
    std::vector<HprMapPosition> positions;
    std::int64_t stemNumber = 0;
    std::size_t stemFirstPosition = 0;
    bool basePosition = false;
    double latitude = 0;
    double longitude = 0;

    State() {
        if (!parser)
            throw HprFormatError(QStringLiteral("Could not start the XML reader"));
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::onStart, &State::onEnd);
        XML_SetCharacterDataHandler(parser, &State::onText);
        XML_SetCdataSectionHandler(parser, &State::onCdataStart, &State::onCdataEnd);
        // Comments and processing instructions end a run of text, as markup does.
        XML_SetCommentHandler(parser,
                              [](void *state, const XML_Char *) { static_cast<State *>(state)->endRun(false); });
        XML_SetProcessingInstructionHandler(parser, [](void *state, const XML_Char *, const XML_Char *) {
            static_cast<State *>(state)->endRun(false);
        });
    }
    ~State() { XML_ParserFree(parser); }

    [[noreturn]] void fail(QString message) { throw HprFormatError(std::move(message)); }

    // Expat is C: nothing may be thrown through it. A failure stops it and is
    // thrown once it has returned.
    template <class F>
    static void guarded(void *state, F work) {
        auto *self = static_cast<State *>(state);
        if (self->failure)
            return;
        try {
            work(*self);
        } catch (const HprFormatError &error) {
            self->failure = error.message();
            XML_StopParser(self->parser, XML_FALSE);
        }
    }

    static void onStart(void *state, const XML_Char *name, const XML_Char **attributes) {
        guarded(state, [&](State &self) { self.start(name, attributes); });
    }
    static void onEnd(void *state, const XML_Char *) {
        guarded(state, [](State &self) { self.end(); });
    }
    static void onText(void *state, const XML_Char *data, int length) {
        auto *self = static_cast<State *>(state);
        if (self->skippedDepth == 0 && !self->frames.empty() && self->frames.back().kind == leaf)
            self->addText(data, std::size_t(length));
    }
    static void onCdataStart(void *state) {
        auto *self = static_cast<State *>(state);
        self->endRun(false);
        self->inCdata = true;
        if (self->skippedDepth == 0 && !self->frames.empty() && self->frames.back().kind == leaf)
            self->frames.back().holdsNodes = true;
    }
    static void onCdataEnd(void *state) {
        auto *self = static_cast<State *>(state);
        self->endRun(false);
        self->inCdata = false;
    }

    void addText(const char *data, std::size_t length) {
        if (inCdata || runHasText) {
            text.append(data, length);
            return;
        }
        if (std::all_of(data, data + length, isXmlBlank)) {
            pendingBlank.append(data, length);
            return;
        }
        text += pendingBlank;
        pendingBlank.clear();
        text.append(data, length);
        runHasText = true;
    }

    // A run of text ends at markup. White space alone counts as text only as
    // the whole content of its element: directly before the element's end,
    // with nothing but comments before it.
    void endRun(bool atEndOfElement) {
        if (!runHasText && !pendingBlank.empty() && atEndOfElement && skippedDepth == 0 && !frames.empty() &&
            frames.back().kind == leaf && !frames.back().holdsNodes)
            text += pendingBlank;
        pendingBlank.clear();
        runHasText = false;
    }

    void start(const char *name, const XML_Char **attributes) {
        endRun(false);
        if (skippedDepth > 0) {
            ++skippedDepth;
            return;
        }
        if (frames.empty()) {
            if (rootSeen) { // expat refuses a second root; this is never reached
                ++skippedDepth;
                return;
            }
            rootSeen = true;
            checkAttributes(root, attributes);
            if (const char *versionDate = attributeOf(attributes, "versionDate"))
                dateTimeOf(versionDate, "versionDate");
            frames.push_back(Frame{root, nullptr});
            return;
        }
        Frame &parent = frames.back();
        if (parent.kind == leaf) {
            // An element inside a value: its text is part of the value's.
            parent.holdsNodes = true;
            frames.push_back(Frame{leaf, parent.child});
            return;
        }
        const ElementShape &shape = shapeOf(parent.kind);
        const Child *found = nullptr;
        std::uint32_t index = 0;
        for (const Child &child : shape.children) {
            if (std::strcmp(child.name, name) == 0) {
                found = &child;
                break;
            }
            ++index;
        }
        if (!found || (!found->every && (parent.seen & (1u << index)))) {
            ++skippedDepth; // not read, or not the first of its name
            return;
        }
        parent.seen |= 1u << index;
        if (found->kind == leaf) {
            text.clear();
            if (found->attribute) {
                const char *value = attributeOf(attributes, found->attribute);
                if (!value)
                    fail(QStringLiteral("Missing attribute %1 on %2")
                             .arg(QLatin1String(found->attribute), QLatin1String(found->name)));
                category = value;
            }
        } else {
            checkAttributes(found->kind, attributes);
        }
        if (found->kind == stem) {
            stemFirstPosition = positions.size();
        } else if (found->kind == coordinates) {
            basePosition = attributeOf(attributes, "receiverPosition") == baseMachinePosition;
        }
        frames.push_back(Frame{found->kind, found});
    }

    void end() {
        endRun(true);
        if (skippedDepth > 0) {
            --skippedDepth;
            return;
        }
        const Frame frame = frames.back();
        frames.pop_back();
        if (frame.kind == leaf) {
            // The end of an element inside a value is not the value's end.
            if (!frames.empty() && frames.back().kind == leaf)
                return;
            takeValue(*frame.child);
            return;
        }
        const ElementShape &shape = shapeOf(frame.kind);
        std::uint32_t index = 0;
        for (const Child &child : shape.children) {
            if (child.required && !(frame.seen & (1u << index)))
                fail(QStringLiteral("Missing element %1 in %2")
                         .arg(QLatin1String(child.name), QLatin1String(shape.name)));
            ++index;
        }
        switch (frame.kind) {
        case stem:
            stems.push_back({stemNumber, stemFirstPosition, positions.size() - stemFirstPosition});
            break;
        case coordinates:
            if (basePosition)
                positions.push_back({latitude, longitude});
            break;
        default:
            break;
        }
    }

    void checkAttributes(Kind kind, const XML_Char **attributes) {
        const ElementShape &shape = shapeOf(kind);
        for (const char *name : shape.attributes)
            if (!attributeOf(attributes, name))
                fail(QStringLiteral("Missing attribute %1 on %2").arg(QLatin1String(name), QLatin1String(shape.name)));
    }

    std::int64_t integerOf(std::string_view value, const char *name) {
        if (const auto read = readHprInteger(value))
            return *read;
        fail(QStringLiteral("%1 is not an integer: %2").arg(QLatin1String(name), quoted(value)));
    }
    double realOf(std::string_view value, const char *name) {
        if (const auto read = readHprReal(value))
            return *read;
        fail(QStringLiteral("%1 is not a number: %2").arg(QLatin1String(name), quoted(value)));
    }
    HprDateTime dateTimeOf(std::string_view value, const char *name) {
        if (const auto read = HprDateTime::fromIsoText(value))
            return *read;
        fail(QStringLiteral("%1 is not a date-time: %2").arg(QLatin1String(name), quoted(value)));
    }

    void takeValue(const Child &child) {
        switch (child.value) {
        case Value::integer: {
            const std::int64_t value = integerOf(text, child.name);
            if (child.field == Field::stemNumber)
                stemNumber = value;
            break;
        }
        case Value::real: {
            const double value = realOf(text, child.name);
            if (child.field == Field::latitude)
                latitude = category == "North" ? value : -value;
            else if (child.field == Field::longitude)
                longitude = category == "East" ? value : -value;
            break;
        }
        case Value::dateTime: {
            const HprDateTime value = dateTimeOf(text, child.name);
            if (child.field == Field::creationDate)
                facts.creationDate = value;
            else if (child.field == Field::startDate)
                facts.startDate = value;
            else if (child.field == Field::endDate)
                facts.endDate = value;
            break;
        }
        case Value::text:
            if (child.field == Field::objectName)
                facts.objectName = fromUtf8(text);
            else if (child.field == Field::objectUserId)
                facts.objectUserId = fromUtf8(text);
            else if (child.field == Field::contractNumber)
                facts.contractNumber = fromUtf8(text);
            break;
        case Value::anything:
            break;
        }
        text.clear();
    }
};

HprMapStreamReader::HprMapStreamReader() : state_(std::make_unique<State>()) {}

HprMapStreamReader::~HprMapStreamReader() = default;

void HprMapStreamReader::add(const char *data, qsizetype size) {
    State &state = *state_;
    if (!state.utf8.add(reinterpret_cast<const unsigned char *>(data), std::size_t(size)))
        throw HprFormatError(QStringLiteral("The text is not valid UTF-8"));
    constexpr qsizetype slice = qsizetype(1) << 30;
    while (size > 0) {
        const int length = int(std::min(size, slice));
        const XML_Status status = XML_Parse(state.parser, data, length, XML_FALSE);
        if (state.failure)
            throw HprFormatError(*state.failure);
        if (status != XML_STATUS_OK)
            throw HprFormatError(QStringLiteral("Malformed XML at offset %1: %2")
                                     .arg(qint64(XML_GetCurrentByteIndex(state.parser)))
                                     .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(state.parser)))));
        data += length;
        size -= length;
    }
}

HprMapFacts HprMapStreamReader::finish() {
    State &state = *state_;
    if (!state.utf8.complete())
        throw HprFormatError(QStringLiteral("The text is not valid UTF-8"));
    const XML_Status status = XML_Parse(state.parser, nullptr, 0, XML_TRUE);
    if (state.failure)
        throw HprFormatError(*state.failure);
    if (!state.rootSeen)
        throw HprFormatError(QStringLiteral("The document holds no element"));
    if (status != XML_STATUS_OK)
        throw HprFormatError(QStringLiteral("Malformed XML at offset %1: %2")
                                 .arg(qint64(XML_GetCurrentByteIndex(state.parser)))
                                 .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(state.parser)))));
    if (state.stems.empty())
        throw HprFormatError(QStringLiteral("The machine has no Stem"));

    HprMapFacts facts = std::move(state.facts);
    std::stable_sort(state.stems.begin(), state.stems.end(),
                     [](const StemEntry &a, const StemEntry &b) { return a.number < b.number; });
    facts.firstStemNumber = state.stems.front().number;
    facts.lastStemNumber = state.stems.back().number;
    facts.stemCount = std::int64_t(state.stems.size());
    facts.positions.reserve(state.positions.size());
    for (const StemEntry &entry : state.stems)
        facts.positions.insert(facts.positions.end(), state.positions.begin() + std::ptrdiff_t(entry.firstPosition),
                               state.positions.begin() + std::ptrdiff_t(entry.firstPosition + entry.positionCount));
    std::vector<HprMapPosition>().swap(state.positions);
    return facts;
}

HprMapFacts hprMapFactsOfDocument(QByteArray utf8Text) {
    if (!isStrictUtf8(std::string_view(utf8Text.constData(), std::size_t(utf8Text.size()))))
        throw HprFormatError(QStringLiteral("The text is not valid UTF-8"));
    HprXmlParser parser(std::move(utf8Text));
    // The questions in the order the streaming reader's checks mirror: the
    // sort first, as it refuses stems without a readable number.
    parser.sortStems();
    const HarvestedProduction production = parser.parseHpr();
    HprMapFacts facts;
    for (const Stem &stem : production.machine.stems)
        for (const StemCoordinates &position : stem.stemCoordinates)
            if (position.receiverPosition == QLatin1String(baseMachinePosition.c_str()))
                facts.positions.push_back(
                    {position.latitudeCategory == QLatin1String("North") ? position.latitude : -position.latitude,
                     position.longitudeCategory == QLatin1String("East") ? position.longitude : -position.longitude});
    facts.firstStemNumber = parser.getFirstStemNumber();
    facts.lastStemNumber = parser.getLastStemNumber();
    const ObjectDefinition object = parser.getObjectDefinition();
    facts.objectName = object.objectName;
    facts.objectUserId = object.objectUserID;
    facts.contractNumber = object.contractNumber;
    facts.startDate = object.startDate;
    facts.endDate = object.endDate;
    facts.creationDate = parser.getCreationDate();
    facts.stemCount = parser.getStemCount();
    return facts;
}

} // namespace vedurix
