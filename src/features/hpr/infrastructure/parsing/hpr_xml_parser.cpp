/*
 * Turns the text of one HPR document into the model's records and answers small questions about it
 * without building the whole model. The constructor parses the text in place into a pugixml tree,
 * whose nodes may sit in an arena; the other methods then walk that tree from its root. A Reader
 * wraps one element and fetches its children, attributes and values, throwing HprFormatError for
 * whatever is required but absent or unreadable. The parse methods nest as the elements do, from
 * header and machine down to log diameters, and share a small cache of repeated texts during one
 * parseHpr call.
 */
#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"

#include "features/hpr/infrastructure/parsing/parse_arena.h"
#include "platform/bulk_memory.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace vedurix {
namespace {
// Whitespace-only text between child elements is not kept: it is the
// indentation of every line, and keeping it would double the node count of
// a large file. A whitespace-only text that is an element's only content is
// kept, so such a value still reads exactly as written.
constexpr unsigned parseOptions =
    pugi::parse_default | pugi::parse_embed_pcdata | pugi::parse_ws_pcdata_single;

// Both limits keep the cache in sharedText small: at most 512 texts of at most 64 UTF-8 bytes
// each. Texts beyond either limit are still read, just not shared.
constexpr std::size_t sharedTextMaxCount = 512;
constexpr std::size_t sharedTextMaxLength = 64;

// Copies, so the QString stays valid after the parser and its buffer are gone.
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// For error messages: keeps a huge broken value from filling the message. The limit counts bytes,
// so a value of 100 ASCII characters shows its first 80 and then "...".
QString quoted(std::string_view text) {
    constexpr std::size_t shown = 80;
    QString out = fromUtf8(text.substr(0, shown));
    if (text.size() > shown)
        out += QStringLiteral("...");
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString nameOf(const pugi::xml_node &element) { return QString::fromUtf8(element.name()); }

// Tests ASCII characters only and ignores the locale, so no byte of a multi-byte UTF-8 character
// is taken for white space.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Narrows the view without copying. Text that is all blank becomes empty, which both number
// readers then reject.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text and CDATA below an element, at any depth, in document order.
// Values are nearly always a single text, which is returned without copying;
// anything else is gathered into scratch. Iterative, so deep nesting in a
// hostile file cannot exhaust the stack.
std::string_view innerText(const pugi::xml_node &element, std::string &scratch) {
    // The parse stores an element's first text in the element itself, so an element without
    // children has its whole content in value(). The returned view points into the parsed buffer
    // in that case and into scratch otherwise; it must be used before scratch is written again or
    // the document ends.
    const pugi::xml_node first = element.first_child();
    if (!first)
        return element.value(); // an embedded text, or ""
    // Starts with the embedded text, as it precedes all children. For 12<![CDATA[34]]> this puts
    // "12" in scratch and the loop appends "34", giving "1234".
    scratch.assign(element.value());
    pugi::xml_node node = first;
    while (node && node != element) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_element)
            scratch.append(node.value()); // an element's value is its embedded first text
        // Goes down before going sideways, which keeps the pieces in document order.
        if (type == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs until an ancestor has a next sibling. Stopping at element itself ends the walk;
        // without that test it would run on into the siblings of element.
        while (node != element && !node.next_sibling())
            node = node.parent();
        if (node != element)
            node = node.next_sibling();
    }
    return scratch;
}

// The whole trimmed text must be one number that fits 64 bits: " +42 " gives 42, while "42.0", "4
// 2", an empty text and an overflowing number give none.
std::optional<std::int64_t> readInteger(std::string_view text) {
    text = trimmed(text);
    // std::from_chars accepts a minus but no plus, so the plus is taken off here. The check after
    // it rejects "+-5", which would otherwise read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An end short of the text's end means trailing characters, such as the ".0" of "42.0".
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A decimal number with "." and an optional exponent; no hexadecimal, no
// infinity or NaN, which std::from_chars would otherwise take.
std::optional<double> readReal(std::string_view text) {
    text = trimmed(text);
    std::size_t pos = 0;
    // Advances pos past a run of digits and returns its length, so the caller can tell a missing
    // digit group from a present one.
    const auto digitsAt = [&text, &pos] {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        return pos - start;
    };
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    // The number is converted from behind the sign because std::from_chars takes no plus; the sign
    // is put back at the end. "-1.5e2" has numberStart 1, converts "1.5e2" to 150 and returns
    // -150.
    const std::size_t numberStart = pos;
    std::size_t mantissaDigits = digitsAt();
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        mantissaDigits += digitsAt();
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and a lone sign do
    // not.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        // An exponent mark needs digits after it, so "1e" and "1e+" are rejected as a whole rather
        // than read as 1.
        if (digitsAt() == 0)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + numberStart, text.data() + text.size(), value);
    // The form is already checked, so this mainly catches values outside the range of a double,
    // such as "1e999".
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // front() is valid here, since at least one mantissa digit was found.
    return text.front() == '-' ? -value : value;
}

// Reads the direct children and attributes of one element. Views returned by text and optionalText
// may point into the shared scratch_, so each must be converted or copied before the next text is
// read through the same Reader. The element belongs to the document, which must outlive the
// Reader.
class Reader {
public:
    explicit Reader(const pugi::xml_node &element) : element_(element) {}

    // Takes the first child of that name and disregards repeats; elements that may repeat are read
    // with all.
    pugi::xml_node child(const char *name) const {
        const pugi::xml_node found = element_.child(name);
        if (!found)
            throw HprFormatError(QStringLiteral("Missing element %1 in %2").arg(QLatin1String(name), nameOf(element_)));
        return found;
    }
    pugi::xml_node optionalChild(const char *name) const { return element_.child(name); }

    std::string_view attribute(const char *name) const { return attributeOf(element_, name); }
    // Only absence is an error; an attribute that is present but empty returns "". Static, so that
    // attributes of an element other than the Reader's own can be read without another Reader.
    static std::string_view attributeOf(const pugi::xml_node &element, const char *name) {
        const pugi::xml_attribute found = element.attribute(name);
        if (!found)
            throw HprFormatError(
                QStringLiteral("Missing attribute %1 on %2").arg(QLatin1String(name), nameOf(element)));
        return found.value();
    }

    std::string_view text(const char *name) { return innerText(child(name), scratch_); }
    // None means the element is absent. An empty element such as <ContractNumber/> gives an empty
    // text instead.
    std::optional<std::string_view> optionalText(const char *name) {
        const pugi::xml_node found = optionalChild(name);
        if (!found)
            return std::nullopt;
        return innerText(found, scratch_);
    }

    std::int64_t integer(const char *name) { return integerOf(text(name), name); }
    static std::int64_t integerOf(std::string_view text, const char *name) {
        if (const auto value = readInteger(text))
            return *value;
        throw HprFormatError(QStringLiteral("%1 is not an integer: %2").arg(QLatin1String(name), quoted(text)));
    }
    static double realOf(std::string_view text, const char *name) {
        if (const auto value = readReal(text))
            return *value;
        throw HprFormatError(QStringLiteral("%1 is not a number: %2").arg(QLatin1String(name), quoted(text)));
    }

    HprDateTime dateTime(const char *name) { return dateTimeOf(text(name), name); }
    // Absence is accepted, but an element that is present must read as a date-time; a broken one
    // throws instead of becoming none.
    std::optional<HprDateTime> optionalDateTime(const char *name) {
        const auto value = optionalText(name);
        if (!value)
            return std::nullopt;
        return dateTimeOf(*value, name);
    }
    static HprDateTime dateTimeOf(std::string_view text, const char *name) {
        if (const auto value = HprDateTime::fromIsoText(text))
            return *value;
        throw HprFormatError(QStringLiteral("%1 is not a date-time: %2").arg(QLatin1String(name), quoted(text)));
    }

    // Not trimmed: unlike the number readers, this keeps surrounding white space as part of the
    // value.
    QString string(const char *name) { return fromUtf8(text(name)); }
    std::optional<QString> optionalString(const char *name) {
        const auto value = optionalText(name);
        return value ? std::optional(fromUtf8(*value)) : std::nullopt;
    }

    template <class Record, class Parse>
    HprList<Record> all(const char *name, Parse parse) const {
        // Counts the matching children first because the list is built for a known length; no
        // match gives a count of zero. The price is a second walk over the siblings.
        const pugi::xml_node first = element_.child(name);
        std::size_t count = 0;
        for (pugi::xml_node found = first; found; found = found.next_sibling(name))
            ++count;
        pugi::xml_node next = first;
        // The callback ignores its index and takes the next sibling itself, so it relies on being
        // called once per item, in order. An exception from parse passes to the caller, so one
        // broken item fails the whole read.
        return HprList<Record>::build(count, [&](std::size_t) {
            const pugi::xml_node found = std::exchange(next, next.next_sibling(name));
            return parse(found);
        });
    }

private:
    pugi::xml_node element_;
    std::string scratch_;
};

std::int64_t stemNumberOf(const pugi::xml_node &stem) { return Reader(stem).integer("StemNumber"); }

// pugixml takes its memory through one pair of process-wide functions. While
// a parser loads its document, that thread's requests come from the parser's
// arena: a large file's million nodes then sit on a few large pages instead
// of tens of thousands of small ones. Every other request, on any thread, goes
// unchanged to the functions that were in place before (malloc and free
// unless someone set their own), so other pugixml documents in the process
// allocate exactly as they would without this. A freed piece is told apart by
// its address: the live arenas are registered.
class ArenaAllocation {
public:
    // Installed once, before the first arena document exists; the functions
    // may not change while documents exist.
    static ArenaAllocation &installed() {
        // A function-local static is initialised exactly once even when several threads arrive
        // together, so the previous functions are captured a single time and never replaced by
        // this class's own.
        static ArenaAllocation instance;
        return instance;
    }

    // The arena must be registered before pugixml takes memory from it; otherwise freeing that
    // memory would hand an arena address to the previous deallocation function.
    void add(const ParseArena *arena) {
        const std::lock_guard lock(mutex_);
        arenas_.push_back(arena);
    }
    void remove(const ParseArena *arena) {
        const std::lock_guard lock(mutex_);
        if (const auto found = std::find(arenas_.begin(), arenas_.end(), arena); found != arenas_.end())
            arenas_.erase(found);
    }

    // Null except while a LoadingInto with an arena lives on this thread. Being thread-local, it
    // leaves documents loading on other threads alone and lets allocate run without a lock.
    static thread_local ParseArena *loading;

private:
    // The previous functions are saved by the initialisers before the body replaces them. In the
    // other order they would be this class's own functions, and allocate would call itself without
    // end.
    ArenaAllocation()
        : previousAllocate_(pugi::get_memory_allocation_function()),
          previousDeallocate_(pugi::get_memory_deallocation_function()) {
        pugi::set_memory_management_functions(&ArenaAllocation::allocate, &ArenaAllocation::deallocate);
    }

    static void *allocate(std::size_t size) {
        if (ParseArena *arena = loading)
            return arena->allocate(size);
        return installed().previousAllocate_(size);
    }
    // Runs for the memory of every pugixml document in the process once installed, so it cannot
    // assume an arena origin. Pieces allocated before installation are in no arena and reach the
    // function that matches them.
    static void deallocate(void *memory) {
        if (!memory || installed().fromArena(memory))
            return; // arena memory goes back with its arena
        installed().previousDeallocate_(memory);
    }
    // The lock is held through the contains calls, so an arena cannot be unregistered and deleted
    // by another thread while its range is being tested.
    bool fromArena(const void *memory) {
        const std::lock_guard lock(mutex_);
        return std::any_of(arenas_.begin(), arenas_.end(),
                           [memory](const ParseArena *arena) { return arena->contains(memory); });
    }

    const pugi::allocation_function previousAllocate_;
    const pugi::deallocation_function previousDeallocate_;
    std::mutex mutex_;
    std::vector<const ParseArena *> arenas_;
};

thread_local ParseArena *ArenaAllocation::loading = nullptr;

// Only where large pages back the arena's blocks: with small pages, fresh
// blocks fault in more slowly than the general allocator's reused memory.
ParseArena *arenaForNewDocument(std::size_t textSize, HprXmlParser::NodeMemory nodeMemory) {
    // The size test applies to automatic only; arenaWherePossible skips it but still needs large
    // pages. A text of exactly arenaMinimumTextSize qualifies.
    if (nodeMemory == HprXmlParser::NodeMemory::automatic && textSize < HprXmlParser::arenaMinimumTextSize)
        return nullptr;
    if (!largePagesAvailable())
        return nullptr;
    // Harvest files take about one and a half bytes of nodes per byte of text.
    auto arena = std::make_unique<ParseArena>(textSize / 2 * 3);
    // The unique_ptr owns the arena until registration has succeeded, so a failure there does not
    // leak it. The raw pointer then passes to the parser's arena_, whose deleter unregisters it.
    // For a text of 28 MiB the size asked for above is 42 MiB.
    ArenaAllocation::installed().add(arena.get());
    return arena.release();
}

// Sends this thread's pugixml requests to arena while it lives.
class LoadingInto {
public:
    // A null arena is allowed and sends requests to the previous functions. The former value is
    // kept so that nested scopes restore correctly.
    explicit LoadingInto(ParseArena *arena) : previous_(ArenaAllocation::loading) { ArenaAllocation::loading = arena; }
    // Runs on exceptions too, so a failed load cannot leave the thread pointing at an arena that
    // is about to be deleted.
    ~LoadingInto() { ArenaAllocation::loading = previous_; }
    LoadingInto(const LoadingInto &) = delete;
    LoadingInto &operator=(const LoadingInto &) = delete;

private:
    ParseArena *previous_;
};
} // namespace

std::optional<std::int64_t> readHprInteger(std::string_view text) { return readInteger(text); }
std::optional<double> readHprReal(std::string_view text) { return readReal(text); }

// Converts to UTF-8 and uses the default node memory, so the size test sees the UTF-8 byte count,
// not the QString's length.
HprXmlParser::HprXmlParser(const QString &text) : HprXmlParser(text.toUtf8()) {}

// Relies on the members' declaration order: buffer_ takes the text first, then arena_ is sized
// from buffer_, and the document comes last. Destruction runs the other way, also when this
// constructor throws, so the document returns its memory while the arena is still registered.
HprXmlParser::HprXmlParser(QByteArray utf8Text, NodeMemory nodeMemory)
    : buffer_(std::move(utf8Text)), arena_(arenaForNewDocument(std::size_t(buffer_.size()), nodeMemory)),
      document_(std::make_unique<pugi::xml_document>()) {
    pugi::xml_parse_result result;
    {
        const LoadingInto loading(arena_.get());
        // data() detaches: the parse writes into the buffer, never into a caller's copy.
        result = document_->load_buffer_inplace(buffer_.data(), size_t(buffer_.size()), parseOptions,
                                                pugi::encoding_utf8);
    }
    // Tested before the general failure to give an empty or element-less text its own message
    // instead of an XML syntax error with an offset.
    if (result.status == pugi::status_no_document_element)
        throw HprFormatError(QStringLiteral("The document holds no element"));
    if (!result)
        throw HprFormatError(QStringLiteral("Malformed XML at offset %1: %2")
                                 .arg(result.offset)
                                 .arg(QString::fromUtf8(result.description())));
    // Once construction succeeds, root() is an element, which the questions below depend on
    // without testing it.
    if (!root())
        throw HprFormatError(QStringLiteral("The document holds no element"));
}

// Defined here because destroying document_ needs the complete pugi::xml_document, which the
// header only declares.
HprXmlParser::~HprXmlParser() = default;

void HprXmlParser::ArenaRelease::operator()(ParseArena *arena) const {
    // Unregistering comes first: a deallocation on another thread could otherwise query a deleted
    // arena, or take a reused address for arena memory.
    ArenaAllocation::installed().remove(arena);
    delete arena;
}

pugi::xml_node HprXmlParser::root() const { return document_->document_element(); }

// Throws when there is no Machine, so its callers need to handle only a missing Stem.
pugi::xml_node HprXmlParser::machineElement() const { return Reader(root()).child("Machine"); }

// QString shares its data between copies, so a hit costs no new text. The method is const but
// writes the mutable cache, so even const calls must not run on two threads at once.
QString HprXmlParser::sharedText(std::string_view text) const {
    if (text.size() > sharedTextMaxLength)
        return fromUtf8(text);
    // The transparent hash and comparison let the view be looked up directly, without building a
    // std::string for each hit.
    const auto found = sharedTexts_.find(text);
    if (found != sharedTexts_.end())
        return found->second;
    QString value = fromUtf8(text);
    // A full cache keeps serving its 512 texts; later new ones simply get a QString of their own.
    if (sharedTexts_.size() < sharedTextMaxCount)
        sharedTexts_.emplace(std::string(text), value);
    return value;
}

void HprXmlParser::sortStems() {
    // A missing Machine means there is nothing to sort, so this returns quietly where
    // machineElement would throw.
    pugi::xml_node machine = root().child("Machine");
    if (!machine)
        return;
    // Reads every stem number before anything moves, so a missing or unreadable one throws with
    // the document still in its old order. The stored nodes are handles into the tree and stay
    // valid when the stems are moved.
    std::vector<std::pair<std::int64_t, pugi::xml_node>> stems;
    for (pugi::xml_node stem = machine.child("Stem"); stem; stem = stem.next_sibling("Stem"))
        stems.emplace_back(stemNumberOf(stem), stem);
    const auto byNumber = [](const auto &a, const auto &b) { return a.first < b.first; };
    // Leaves a document that is already in order untouched and saves moving each stem.
    if (std::is_sorted(stems.begin(), stems.end(), byNumber))
        return;
    // Stable, so stems with equal numbers keep their document order. For stems 3, 1, 2 the moves
    // below give 3, 2, 1, then 3, 1, 2, then 1, 2, 3.
    std::stable_sort(stems.begin(), stems.end(), byNumber);
    // Moving each stem to the end in sorted order leaves them sorted among
    // themselves; where the machine's other children end up does not matter.
    for (const auto &entry : stems)
        machine.append_move(entry.second);
}

// Builds the complete model, or throws at the first problem. The braced initialisers run in the
// order written, so header errors are reported before machine errors. The result owns its texts
// and does not depend on the parser afterwards.
HarvestedProduction HprXmlParser::parseHpr() const {
    const pugi::xml_node element = root();
    Reader read(element);
    // The one root attribute that may be absent; when present it must read as a date-time.
    const auto versionDate = element.attribute("versionDate");
    HarvestedProduction production{
        .areaUnit = fromUtf8(read.attribute("areaUnit")),
        .diameterUnit = fromUtf8(read.attribute("diameterUnit")),
        .lengthUnit = fromUtf8(read.attribute("lengthUnit")),
        .volumeUnit = fromUtf8(read.attribute("volumeUnit")),
        .weightUnit = fromUtf8(read.attribute("weightUnit")),
        .version = fromUtf8(read.attribute("version")),
        .messageType = fromUtf8(read.attribute("messageType")),
        .versionDate = versionDate ? std::optional(Reader::dateTimeOf(versionDate.value(), "versionDate"))
                                   : std::nullopt,
        .harvestedProductionHeader = parseHarvestedProductionHeader(read.child("HarvestedProductionHeader")),
        .machine = parseMachine(read.child("Machine")),
    };
    // The cache serves one parse only; the model's QStrings keep their shared data alive without
    // it. If parsing throws, the entries stay, which is harmless because they are bounded and
    // still correct for the next call.
    sharedTexts_.clear();
    return production;
}

// Counts elements without reading them, so stems with broken contents count too. No stems gives 0,
// but a missing Machine throws.
std::int64_t HprXmlParser::getStemCount() const {
    std::int64_t count = 0;
    const pugi::xml_node machine = machineElement();
    for (pugi::xml_node stem = machine.child("Stem"); stem; stem = stem.next_sibling("Stem"))
        ++count;
    return count;
}

// First in document order, which is the lowest number only once the stems are sorted.
std::int64_t HprXmlParser::getFirstStemNumber() const {
    const pugi::xml_node stem = machineElement().child("Stem");
    if (!stem)
        throw HprFormatError(QStringLiteral("The machine has no Stem"));
    return stemNumberOf(stem);
}

std::int64_t HprXmlParser::getLastStemNumber() const {
    // Starts from the end, so a document whose stems come last, as after sortStems has moved them,
    // needs no walk over all stems. Other trailing children are passed over by the backward search
    // for a Stem.
    pugi::xml_node stem = machineElement().last_child();
    if (stem && std::string_view(stem.name()) != "Stem")
        stem = stem.previous_sibling("Stem");
    if (!stem)
        throw HprFormatError(QStringLiteral("The machine has no Stem"));
    return stemNumberOf(stem);
}

// Reads just this part of the tree, so errors in stems or products do not affect the answer.
ObjectDefinition HprXmlParser::getObjectDefinition() const {
    return parseObjectDefinition(Reader(machineElement()).child("ObjectDefinition"));
}

HprDateTime HprXmlParser::getCreationDate() const {
    return Reader(Reader(root()).child("HarvestedProductionHeader")).dateTime("CreationDate");
}

HarvestedProductionHeader HprXmlParser::parseHarvestedProductionHeader(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .senderApplication = read.optionalString("SenderApplication"),
        .creationDate = read.dateTime("CreationDate"),
        .modificationDate = read.dateTime("ModificationDate"),
        .applicationVersionCreated = read.string("ApplicationVersionCreated"),
        .applicationVersionModified = read.string("ApplicationVersionModified"),
        .countryCode = read.integer("CountryCode"),
    };
}

// Only the first ObjectDefinition is read, while species groups, products and stems are read in
// full and may be empty lists. machineOwnerID, machineHeadManufacturer and machineHeadModel are
// set to none without consulting the document.
Machine HprXmlParser::parseMachine(const pugi::xml_node &element) const {
    Reader read(element);
    // Fetched separately because this element supplies two fields: its text is the model name and
    // its attribute the year. The element is required; a missing attribute reads as empty text and
    // so gives no year.
    const pugi::xml_node baseModel = read.child("MachineBaseModel");
    return {
        .machineCategory = fromUtf8(read.attribute("machineCategory")),
        .machineKey = read.string("MachineKey"),
        .machineUserID = read.string("MachineUserID"),
        .machineOwnerID = std::nullopt,
        .machineApplicationVersion = read.string("MachineApplicationVersion"),
        .machineBaseManufacturer = read.string("MachineBaseManufacturer"),
        .machineBaseModel = read.string("MachineBaseModel"),
        // A year that does not read is unknown, not a sign of a broken file.
        .baseModelYear = readInteger(baseModel.attribute("baseModelYear").value()),
        .machineHeadManufacturer = std::nullopt,
        .machineHeadModel = std::nullopt,
        .speciesGroupDefinitions = read.all<SpeciesGroupDefinition>(
            "SpeciesGroupDefinition", [this](const pugi::xml_node &e) { return parseSpeciesGroupDefinition(e); }),
        .productDefinitions = read.all<ProductDefinition>(
            "ProductDefinition", [this](const pugi::xml_node &e) { return parseProductDefinition(e); }),
        .objectDefinition = parseObjectDefinition(read.child("ObjectDefinition")),
        .stems = read.all<Stem>("Stem", [this](const pugi::xml_node &e) { return parseStem(e); }),
    };
}

// Used both for the full model and for getObjectDefinition, so the two apply the same rules about
// what is required.
ObjectDefinition HprXmlParser::parseObjectDefinition(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .objectKey = read.integer("ObjectKey"),
        .objectUserID = read.string("ObjectUserID"),
        .objectName = read.string("ObjectName"),
        .objectModificationDate = read.optionalDateTime("ObjectModificationDate"),
        .contractNumber = read.optionalString("ContractNumber"),
        .startDate = read.dateTime("StartDate"),
        .endDate = read.optionalDateTime("EndDate"),
    };
}

SpeciesGroupDefinition HprXmlParser::parseSpeciesGroupDefinition(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .speciesGroupKey = read.integer("SpeciesGroupKey"),
        .speciesGroupModificationDate = read.dateTime("SpeciesGroupModificationDate"),
        .speciesGroupUserId = read.string("SpeciesGroupUserID"),
        .speciesGroupName = read.string("SpeciesGroupName"),
    };
}

ProductDefinition HprXmlParser::parseProductDefinition(const pugi::xml_node &element) const {
    Reader read(element);
    // Read only to reject a broken one; the model does not keep it.
    if (const pugi::xml_node unclassified = read.optionalChild("UnclassifiedProductDefinition"))
        parseUnclassifiedProductDefinition(unclassified);
    // May be absent: a product with only an unclassified definition still yields a record with its
    // key, and classifiedProductDefinition is none.
    const pugi::xml_node classified = read.optionalChild("ClassifiedProductDefinition");
    return {
        .productKey = read.integer("ProductKey"),
        .classifiedProductDefinition =
            classified ? std::optional(parseClassifiedProductDefinition(classified)) : std::nullopt,
    };
}

ClassifiedProductDefinition HprXmlParser::parseClassifiedProductDefinition(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .speciesGroupKey = read.integer("SpeciesGroupKey"),
        .productName = read.string("ProductName"),
        .modificationDate = read.dateTime("ModificationDate"),
        .productUserId = read.string("ProductUserID"),
    };
}

UnclassifiedProductDefinition HprXmlParser::parseUnclassifiedProductDefinition(const pugi::xml_node &element) const {
    Reader read(element);
    return {.productName = read.string("ProductName")};
}

// A stem without SingleTreeProcessedStem is kept, with none in that field, and one without
// coordinates gets an empty list. Any other missing element except HarvestDate rejects the
// document.
Stem HprXmlParser::parseStem(const pugi::xml_node &element) const {
    Reader read(element);
    const pugi::xml_node processed = read.optionalChild("SingleTreeProcessedStem");
    return {
        .stemKey = read.integer("StemKey"),
        .objectKey = read.integer("ObjectKey"),
        .speciesGroupKey = read.integer("SpeciesGroupKey"),
        .harvestDate = read.optionalDateTime("HarvestDate"),
        .stemNumber = read.integer("StemNumber"),
        .processingCategory = sharedText(read.text("ProcessingCategory")),
        .stemCoordinates = read.all<StemCoordinates>(
            "StemCoordinates", [this](const pugi::xml_node &e) { return parseStemCoordinates(e); }),
        .singleTreeProcessedStem =
            processed ? std::optional(parseSingleTreeProcessedStem(processed)) : std::nullopt,
    };
}

StemCoordinates HprXmlParser::parseStemCoordinates(const pugi::xml_node &element) const {
    Reader read(element);
    // Kept as nodes because each supplies both a number from its text and a category from its
    // attribute.
    const pugi::xml_node latitude = read.child("Latitude");
    const pugi::xml_node longitude = read.child("Longitude");
    // The altitude must be there, but harvesters write all sorts into it; it
    // is never shown, so anything unreadable counts as sea level.
    const std::optional<double> altitude = readReal(read.text("Altitude"));
    constexpr double int64Limit = 9223372036854775808.0; // 2^63
    // Converting a double outside the int64 range is undefined, so the range is tested first. The
    // upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. "123.9" becomes
    // 123 and "1e19" becomes 0.
    const bool altitudeFits = altitude && std::isfinite(*altitude) && std::trunc(*altitude) < int64Limit &&
                              std::trunc(*altitude) >= -int64Limit;
    // One scratch serves both coordinates because the latitude is already a double before the
    // longitude is gathered.
    std::string scratch;
    return {
        .receiverPosition = sharedText(read.attribute("receiverPosition")),
        .latitude = Reader::realOf(innerText(latitude, scratch), "Latitude"),
        .latitudeCategory = sharedText(Reader::attributeOf(latitude, "latitudeCategory")),
        .longitude = Reader::realOf(innerText(longitude, scratch), "Longitude"),
        .longitudeCategory = sharedText(Reader::attributeOf(longitude, "longitudeCategory")),
        .altitude = altitudeFits ? std::int64_t(*altitude) : 0,
    };
}

// DBH is required, but a stem with no Log children is valid and gives an empty list.
SingleTreeProcessedStem HprXmlParser::parseSingleTreeProcessedStem(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .dbh = read.integer("DBH"),
        .logs = read.all<Log>("Log", [this](const pugi::xml_node &e) { return parseLog(e); }),
    };
}

Log HprXmlParser::parseLog(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .logKey = read.integer("LogKey"),
        .productKey = read.integer("ProductKey"),
        .logMeasurement = parseLogMeasurement(read.child("LogMeasurement")),
    };
}

// Every diameter must have both its category attribute and an integer text; one that does not
// rejects the whole document.
LogMeasurement HprXmlParser::parseLogMeasurement(const pugi::xml_node &element) const {
    Reader read(element);
    return {
        .logMeasurementCategory = sharedText(read.attribute("logMeasurementCategory")),
        .logDiameters = read.all<LogDiameter>("LogDiameter",
                                              [this](const pugi::xml_node &e) {
                                                  // The value is the LogDiameter's own text, not that
                                                  // of a child, so innerText is called directly with a
                                                  // local scratch instead of through the Reader of the
                                                  // enclosing element.
                                                  std::string scratch;
                                                  return LogDiameter{
                                                      .logDiameterCategory = sharedText(
                                                          Reader::attributeOf(e, "logDiameterCategory")),
                                                      .logDiameter = Reader::integerOf(innerText(e, scratch),
                                                                                       "LogDiameter"),
                                                  };
                                              }),
        .logLength = read.integer("LogLength"),
    };
}

} // namespace vedurix
