#include "platform/win32/windows_program_mutex.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vedurix {
namespace {

using namespace std::chrono_literals;

std::wstring uniqueName() {
    return L"vedurix-test-mutex-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
}

TEST(WindowsProgramMutex, OneOwnerAtATimeAndFreeOnceItLetsGoOrEnds) {
    const std::wstring name = uniqueName();
    WindowsProgramMutex here(name);
    ASSERT_TRUE(here.valid());

    enum class Leaving { letsGo, endsHolding };
    for (const Leaving leaving : {Leaving::letsGo, Leaving::endsHolding}) {
        SCOPED_TRACE(leaving == Leaving::letsGo ? "the owner lets go" : "the owner ends holding it");
        HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE tried = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool takenThere = false;
        struct Owner {
            const std::wstring *name;
            Leaving leaving;
            HANDLE taken, tried;
            bool *takenThere;
        } owner{&name, leaving, taken, tried, &takenThere};
        // The owner: a thread of its own, since the one that takes the mutex owns it.
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void *parameter) -> DWORD {
                auto &owner = *static_cast<Owner *>(parameter);
                auto *mutex = new WindowsProgramMutex(*owner.name);
                *owner.takenThere = mutex->take(0ms);
                SetEvent(owner.taken);
                WaitForSingleObject(owner.tried, INFINITE);
                // A program that crashes or is ended never runs its destructors.
                if (owner.leaving == Leaving::letsGo)
                    delete mutex;
                return 0;
            },
            &owner, 0, nullptr);
        ASSERT_TRUE(thread);
        WaitForSingleObject(taken, INFINITE);
        const bool takenHereMeanwhile = here.take(50ms);
        SetEvent(tried);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(taken);
        CloseHandle(tried);

        EXPECT_TRUE(takenThere);
        EXPECT_FALSE(takenHereMeanwhile);
        // Free again: taken here, then let go for the next case.
        {
            WindowsProgramMutex next(name);
            EXPECT_TRUE(next.take(1000ms));
        }
    }
}

} // namespace
} // namespace vedurix
