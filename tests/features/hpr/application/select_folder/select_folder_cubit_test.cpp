/*
 * Checks that SelectFolderCubit publishes a state when the path differs from the current one and
 * stays silent when it is repeated, comparing the states by their text.
 */
#include "features/hpr/application/select_folder/select_folder_cubit.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

TEST(SelectFolderCubit, EmitsEachNewPathOnceIncludingTheEmptyOne) {
    SelectFolderCubit cubit;
    EXPECT_EQ(toString(cubit.state()), QStringLiteral("SelectFolderState.initial()"));
    QStringList emitted;
    const Subscription listening = cubit.listen([&](const SelectFolderState &state) { emitted.append(toString(state)); });

    cubit.selectFolder(QStringLiteral("C:/hpr"));
    cubit.selectFolder(QStringLiteral("C:/hpr"));
    // An empty path is a selection like any other: it differs from C:/hpr and is published, and
    // its repeat is dropped.
    cubit.selectFolder(QString());
    cubit.selectFolder(QString());

    EXPECT_EQ(emitted, QStringList({QStringLiteral("SelectFolderState.folderSelected(path: C:/hpr)"),
                                    QStringLiteral("SelectFolderState.folderSelected(path: )")}));
}

} // namespace
} // namespace vedurix
