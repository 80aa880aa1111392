#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"
#include "features/hpr/infrastructure/parsing/parse_arena.h"
#include "platform/bulk_memory.h"

#include "../../hpr_test_documents.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace vedurix {
namespace {

TEST(ParseArena, handsOutAlignedSeparateWritablePieces) {
    ParseArena arena;
    // Small pieces, then one larger than any block the arena starts with,
    // then small ones again.
    std::vector<std::size_t> sizes(1000, 24);
    sizes.push_back(std::size_t(9) << 20);
    sizes.insert(sizes.end(), 1000, 1);
    std::vector<std::pair<char *, std::size_t>> pieces;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto *piece = static_cast<char *>(arena.allocate(sizes[i]));
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % ParseArena::alignment, 0u);
        std::memset(piece, int(i & 0xFF), sizes[i]);
        pieces.emplace_back(piece, sizes[i]);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto [piece, size] = pieces[i];
        EXPECT_TRUE(std::all_of(piece, piece + size, [i](char c) { return c == char(i & 0xFF); })) << i;
    }
    std::sort(pieces.begin(), pieces.end());
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_LE(pieces[i - 1].first + pieces[i - 1].second, pieces[i].first);
    EXPECT_GE(arena.reservedBytes(), std::accumulate(sizes.begin(), sizes.end(), std::size_t(0)));
    EXPECT_LT(arena.reservedBytes(), std::size_t(32) << 20);
}

TEST(ParseArena, refusesASizeNoBlockCanHold) {
    ParseArena arena;
    EXPECT_EQ(arena.allocate(std::size_t(-1) - 8), nullptr);
    EXPECT_NE(arena.allocate(64), nullptr);
}

// Parsers draw on their own arenas while other documents use the general
// allocator; each piece must go back where it came from, whichever thread
// ends the parser. (Under the address sanitizer a wrong free is reported.)
TEST(ParseArena, parsersOnSeveralThreadsAndOtherDocumentsFreeTheirOwnMemory) {
    test::HprDocument document;
    document.stems = test::stemsXml({4, 2, 3, 1});
    const QByteArray text = document.text().toUtf8();

    std::vector<std::unique_ptr<HprXmlParser>> parsers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < parsers.size(); ++i)
        threads.emplace_back([&parsers, &text, i] {
            parsers[i] = std::make_unique<HprXmlParser>(text, HprXmlParser::NodeMemory::arenaWherePossible);
            pugi::xml_document plain;
            ASSERT_TRUE(plain.load_string("<a><b/><c x='1'/></a>"));
            plain.append_child("added").append_attribute("name").set_value("a value long enough to be stored apart");
        });
    for (std::thread &thread : threads)
        thread.join();
    threads.clear();

    for (std::size_t i = 0; i < parsers.size(); ++i)
        threads.emplace_back([parser = std::move(parsers[i])]() mutable {
            parser->sortStems();
            EXPECT_EQ(parser->parseHpr().machine.stems.size(), 4u);
            EXPECT_EQ(parser->getFirstStemNumber(), 1);
            parser.reset();
        });
    for (std::thread &thread : threads)
        thread.join();
}

// A parser that fails is gone with its arena; the thread must not go on
// drawing on it.
TEST(ParseArena, aFailedParseLeavesNoArenaBehindOnItsThread) {
    EXPECT_THROW(HprXmlParser(QByteArray("<HarvestedProduction><Machine>"), HprXmlParser::NodeMemory::arenaWherePossible),
                 HprFormatError);
    pugi::xml_document plain;
    ASSERT_TRUE(plain.load_string("<a><b/></a>"));
    EXPECT_STREQ(plain.first_child().first_child().name(), "b");
}

// Allocation functions another pugixml user in the process set up before any
// parser existed. They must go on receiving every request of that user's
// documents, with their own pointers back, and nothing else.
namespace otherUser {
std::mutex mutex;
std::set<void *> live;
std::size_t allocations = 0;
bool foreignFree = false;

void *allocate(std::size_t size) {
    void *memory = std::malloc(size);
    const std::lock_guard lock(mutex);
    live.insert(memory);
    ++allocations;
    return memory;
}
void deallocate(void *memory) {
    {
        const std::lock_guard lock(mutex);
        if (live.erase(memory) == 0)
            foreignFree = true;
    }
    std::free(memory);
}
std::size_t allocationCount() {
    const std::lock_guard lock(mutex);
    return allocations;
}

// Enough nodes to need pages beyond a document's own small buffer.
std::string largeDocument() {
    std::string text = "<list>";
    for (int i = 0; i < 5000; ++i)
        text += "<item n='" + std::to_string(i) + "'>value</item>";
    return text + "</list>";
}
} // namespace otherUser

// The parser's memory hook is process-wide in pugixml, so it is installed
// with the first parser; this runs in a process of its own, where no parser
// has existed yet.
TEST(ParseArena, otherPugixmlUsersKeepTheAllocationFunctionsTheyHad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pugi::set_memory_management_functions(otherUser::allocate, otherUser::deallocate);
            const std::string text = otherUser::largeDocument();
            auto madeBefore = std::make_unique<pugi::xml_document>();
            if (!madeBefore->load_string(text.c_str()))
                std::exit(10);

            test::HprDocument document;
            document.stems = test::stemsXml({4, 2, 3, 1});
            {
                // A document of a harvest file's usual size takes no arena:
                // its nodes come from the allocation in place.
                const std::size_t beforeParser = otherUser::allocationCount();
                HprXmlParser parser(document.text().toUtf8());
                if (otherUser::allocationCount() == beforeParser)
                    std::exit(18);
            }
            {
                const std::size_t beforeParser = otherUser::allocationCount();
                HprXmlParser parser(document.text().toUtf8(), HprXmlParser::NodeMemory::arenaWherePossible);
                // With large pages the parser's document takes nothing from
                // the other user's functions; without, it is one more user.
                if (largePagesAvailable() && otherUser::allocationCount() != beforeParser)
                    std::exit(11);
                parser.sortStems();
                if (parser.parseHpr().machine.stems.size() != 4)
                    std::exit(12);

                const std::size_t beforeOthers = otherUser::allocationCount();
                pugi::xml_document sameThread;
                if (!sameThread.load_string(text.c_str()))
                    std::exit(13);
                std::thread([&text] {
                    pugi::xml_document otherThread;
                    if (!otherThread.load_string(text.c_str()))
                        std::exit(14);
                }).join();
                if (otherUser::allocationCount() == beforeOthers)
                    std::exit(15);
                // Made before the hook, freed while a parser lives.
                madeBefore.reset();
            }
            const std::lock_guard lock(otherUser::mutex);
            if (otherUser::foreignFree)
                std::exit(16);
            std::exit(otherUser::live.empty() ? 0 : 17);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vedurix
