#include "pages/widgets/tab_order.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vedurix::test {
namespace {

// The Tab key's road through a shown window, from the focused control on.
QStringList tabRoad(QWidget *start, int steps) {
    start->setFocus(Qt::TabFocusReason);
    QStringList road{start->objectName()};
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        road.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    return road;
}

// Content made while the window is up, as a view does when its state
// changes, is reached by Tab where it stands: between the control above the
// view and the one below, also when nothing is above it.
TEST(TabOrder, ContentMadeInAShownWindowIsReachedWhereItStands) {
    for (const bool somethingAbove : {true, false}) {
        SCOPED_TRACE(somethingAbove ? "a control above" : "the first in the window");
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        if (somethingAbove) {
            auto *above = new QPushButton(QStringLiteral("above"));
            above->setObjectName(QStringLiteral("above"));
            column->addWidget(above);
        }
        auto *holder = new QWidget;
        auto *holderColumn = new QVBoxLayout(holder);
        column->addWidget(holder);
        auto *below = new QPushButton(QStringLiteral("below"));
        below->setObjectName(QStringLiteral("below"));
        column->addWidget(below);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // Replaced twice, as after a failed sign-in and a second attempt.
        QWidget *content = nullptr;
        for (int round = 0; round < 2; ++round) {
            if (content) {
                content->hide();
                content->deleteLater();
            }
            content = new QWidget(holder);
            auto *fields = new QVBoxLayout(content);
            for (const char *name : {"name", "password"}) {
                auto *field = new QLineEdit;
                field->setObjectName(QString::fromLatin1(name));
                fields->addWidget(field);
            }
            holderColumn->addWidget(content);
            keepInTabOrder(holder, content);
            QCoreApplication::processEvents();
        }
        const QStringList expected = somethingAbove ? QStringList{"above", "name", "password", "below", "above"}
                                                    : QStringList{"name", "password", "below", "name"};
        QWidget *first = nullptr;
        for (QWidget *w : window.findChildren<QWidget *>(expected.first()))
            if (w->isVisible())
                first = w;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(tabRoad(first, int(expected.size()) - 1).join(u' ').toStdString(), expected.join(u' ').toStdString());
    }
}

} // namespace
} // namespace vedurix::test
