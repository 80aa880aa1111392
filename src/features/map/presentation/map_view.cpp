/*
 * Shows one stored file as a panel: a state holder loads the file's map data, and each state it
 * reports replaces the panel's content widget. reload() makes the holder, shows its first state,
 * subscribes and starts the load. showState() turns a state into a widget, and factsTile() lays
 * out the rows of mapFacts() beside the map or the error text. map_ points into the content
 * widget, so the two are replaced together and map_ is null in any state but loaded.
 */
#include "features/map/presentation/map_view.h"

#include "common/fire_and_forget.h"
#include "features/hpr/application/hpr_map/hpr_map_cubit.h"
#include "features/map/presentation/hpr_map.h"
#include "pages/widgets/busy_indicator.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vedurix {
namespace {
constexpr std::int64_t microsecondsPerDay = std::int64_t(86'400) * 1'000'000;
// 1970-01-01 as a Julian day.
constexpr qint64 epochJulianDay = 2'440'588;

// Merges several lambdas into one callable whose overload is picked by argument type. std::visit
// in showState() therefore does not compile if a state has no matching lambda.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without C++20's deduction for aggregates.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Centres the child in a box of the fixed panel height, so a spinner or a plain error takes as
// much height as the map. The layout makes the box the child's parent, so deleting the box deletes
// both.
QWidget *panel(QWidget *child) {
    auto *box = new QWidget;
    box->setFixedHeight(MapView::panelHeight);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, Qt::AlignCenter);
    return box;
}
} // namespace

// Splits the count into whole days and the rest of a day, then formats both by plain arithmetic,
// with no time zone conversion. Fractions of a second are dropped.
QString mapFactDateText(const HprDateTime &value) {
    const std::int64_t micros = value.microsecondsSinceEpoch();
    std::int64_t days = micros / microsecondsPerDay;
    std::int64_t rest = micros % microsecondsPerDay;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest. For -1
    // microsecond, days is 0 and rest is -1; this makes them -1 and 86,399,999,999, shown as
    // 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += microsecondsPerDay;
        --days;
    }
    // For 3,661 seconds the fields below are 3661 / 3600 = 1, 61 % 60 = 1 and 3661 % 60 = 1,
    // padded to "01:01:01".
    const std::int64_t seconds = rest / 1'000'000;
    const QDate date = QDate::fromJulianDay(epochJulianDay + days);
    return date.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" %1:%2:%3")
               .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
               .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Headings have an empty value, and an absent contract number or end date shows as "-", so the
// list has the same nine rows for any file.
QList<MapFact> mapFacts(const HprMapData &data) {
    const QString none = QStringLiteral("-");
    return {
        {QStringLiteral("Objekt"), {}, true},
        {QStringLiteral("Namn"), data.hprObjectName},
        {QStringLiteral("Kontrakt"), data.hprContractNumber.value_or(none)},
        {QStringLiteral("Start"), mapFactDateText(data.hprStartDate)},
        {QStringLiteral("Avslut"), data.hprEndDate ? mapFactDateText(*data.hprEndDate) : none},
        {QStringLiteral("Stammar"), {}, true},
        {QStringLiteral("Första"), QString::number(data.hprFirstStemNumber)},
        {QStringLiteral("Sista"), QString::number(data.hprLastStemNumber)},
        {QStringLiteral("Antal"), QString::number(data.hprStemCount)},
    };
}

// The database, tile cache and clock are kept as references and must outlive the view.
MapView::MapView(AppDatabase &database, MapTileCache &tiles, MapTileLayer layer, qint64 fileId, QWidget *parent,
                 Clock &clock)
    : QWidget(parent), database_(database), tiles_(tiles), layer_(std::move(layer)), fileId_(fileId), clock_(clock) {
    // The panel sits on the dark ground of the opened file entry.
    QPalette light = palette();
    light.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    setPalette(light);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needs the layout set above, since showState() runs within this call and adds its widget to
    // layout().
    reload();
}

// Defaulted here, where HprMapCubit is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
MapView::~MapView() = default;

// Do not keep the reference across reload(), which destroys the holder it came from.
const HprMapState &MapView::state() const { return cubit_->state(); }

void MapView::reload() {
    // The subscription ends first, because the next line destroys the holder it belongs to.
    listening_.cancel();
    cubit_ = std::make_unique<HprMapCubit>(database_);
    showState(cubit_->state());
    // Subscribed before the load starts, so that a state emitted at the very start of the load is
    // shown too.
    listening_ = cubit_->listen([this](const HprMapState &state) { showState(state); });
    fireAndForget(cubit_->loadHprMap(fileId_));
}

void MapView::showState(const HprMapState &state) {
    // Deleting the old widget also deletes its children, the map among them, and Qt takes it out
    // of the layout. On the first call content_ is null and delete does nothing.
    delete content_;
    map_ = nullptr;
    content_ = std::visit(Overloaded{
                              [](const HprMapInitial &) -> QWidget * { return new QLabel(QStringLiteral("initial")); },
                              [](const HprMapLoading &) -> QWidget * { return panel(new BusyIndicator); },
                              [this](const HprMapError &error) -> QWidget * {
                                  auto *text = new QLabel(QStringLiteral("Error: ") + error.message);
                                  text->setAlignment(Qt::AlignCenter);
                                  text->setWordWrap(true);
                                  if (!error.facts)
                                      return panel(text);
                                  // The facts the file holds, and the message where the map would be.
                                  auto *box = new QWidget;
                                  box->setFixedHeight(panelHeight);
                                  auto *row = new QHBoxLayout(box);
                                  row->setContentsMargins(0, 0, 0, 0);
                                  row->setSpacing(0);
                                  // Stretch 0 keeps the facts at their own width, and stretch 1
                                  // gives the message the rest of the row.
                                  row->addWidget(factsTile(*error.facts), 0, Qt::AlignTop);
                                  row->addWidget(text, 1);
                                  return box;
                              },
                              [this](const HprMapLoaded &loaded) -> QWidget * {
                                  auto *box = new QWidget;
                                  box->setFixedHeight(panelHeight);
                                  auto *row = new QHBoxLayout(box);
                                  row->setContentsMargins(0, 0, 0, 0);
                                  row->setSpacing(0);
                                  row->addWidget(factsTile(loaded.hpr), 0, Qt::AlignTop);
                                  auto *frame = new QWidget;
                                  auto *inset = new QVBoxLayout(frame);
                                  inset->setContentsMargins(mapInset, mapInset, mapInset, mapInset);
                                  // Created without a parent, the map gets one when inset takes
                                  // it, and so is deleted with content_; map_ only borrows it.
                                  // layer_ is not moved from, since a later load needs it again.
                                  map_ = new HprMap(loaded.hpr, tiles_, layer_, nullptr, clock_);
                                  map_->setCornerRadius(mapCornerRadius);
                                  inset->addWidget(map_);
                                  row->addWidget(frame, 1);
                                  return box;
                              },
                          },
                          state);
    layout()->addWidget(content_);
}

QWidget *MapView::factsTile(const HprMapData &data) {
    auto *tile = new QWidget;
    auto *grid = new QGridLayout(tile);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(10);
    // The grey goes on a copy of the palette that is given to the labels alone, so the values keep
    // the view's lighter text.
    QPalette labelPalette = tile->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(0x9E, 0x9E, 0x9E));
    int row = 0;
    for (const MapFact &fact : mapFacts(data)) {
        auto *label = new QLabel(fact.label);
        label->setPalette(labelPalette);
        if (fact.heading) {
            QFont font = label->font();
            font.setBold(true);
            font.setPixelSize(16);
            label->setFont(font);
        }
        // A heading gets an empty value label too, so it needs no case of its own in the grid.
        auto *value = new QLabel(fact.value);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    return tile;
}

} // namespace vedurix
