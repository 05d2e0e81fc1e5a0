/*
 * Turns table entries into Qt objects and keeps each one under its table name. ControlSet::Make
 * looks up a name and builds the widget, timer, menu or action its kind calls for. It then applies
 * the shared hint, disabled and hidden settings, names the object and records it in byName_. Find,
 * Get and W read that same map, and Missing compares it with the table. RadioGroup, Lamp, JumpPad
 * and DirectionImage are the widgets for the radio, shape, pad and image kinds, and each reports
 * user actions through std::function members that callers set after creation.
 */
#include "app/controls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>

#include "app/block_map_view.h"
#include "app/graph_view.h"

namespace kvl::ui {
namespace {

// Masks off the top byte and pads to six lowercase hex digits, so 0x00FF00 gives "#00ff00" and
// 0xFF0000C0 gives "#0000c0".
QString Css(uint32_t rgb) { return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')); }

// Empty parts are kept, so "" gives one empty item and "a||b" gives three.
QStringList Items(const char* items) {
    return QString::fromUtf8(items).split(QLatin1Char('|'));
}

// Only these three names select a picture other than 0, the forward arrow; any other name draws
// that arrow.
int DirectionOf(const char* name) {
    const QString n = QString::fromLatin1(name);
    if (n == QLatin1String("ImgREV")) return 1;
    if (n == QLatin1String("ImgRND")) return 2;
    if (n == QLatin1String("ImgBTF")) return 3;
    return 0;
}

// The direction pictures FWD_ON .. BTF_OFF, 32 x 32: an arrow, scattered dots or two arrows,
// dark blue on a light ground when on, grey when off; a frame around each.
QPixmap DirectionPixmap(int direction, bool on) {
    constexpr int kSize = 32;
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(on ? 0xFFFFFFE0u : 0xFFD4D0C8u);
    const QRgb ink = on ? 0xFF0000C0u : 0xFF808080u;
    auto dot = [&](int x, int y) {
        // Points outside the image are dropped, so shapes that run past the edge are clipped
        // instead of being written out of bounds.
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) image.setPixel(x, y, ink);
    };
    // An arrow along row y from x0 to x1 with its head at x1.
    auto arrow = [&](int x0, int x1, int y) {
        // The shaft includes both ends, because the loop stops one step past x1, and it is two
        // rows thick. The head adds five pixels on each side, stepping back from x1. For arrow(4,
        // 27, 15), the shaft covers x 4..27 on rows 15 and 16, and the head fills x 22..26 on rows
        // 10..14 and 17..21.
        const int step = x1 > x0 ? 1 : -1;
        for (int x = x0; x != x1 + step; x += step) {
            dot(x, y);
            dot(x, y + 1);
        }
        for (int k = 1; k <= 5; ++k) {
            dot(x1 - step * k, y - k);
            dot(x1 - step * k, y + 1 + k);
        }
    };
    switch (direction) {
    case 0: arrow(4, 27, 15); break;
    case 1: arrow(27, 4, 15); break;
    case 2: {
        static const int kDots[][2] = {{5, 6}, {20, 4}, {12, 12}, {26, 14}, {7, 22}, {17, 25}, {25, 27}, {10, 17}};
        for (const auto& p : kDots)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) dot(p[0] + x, p[1] + y);
        break;
    }
    // Direction 3, and any value other than 0..2, draws the two opposed arrows.
    default:
        arrow(2, 13, 9);
        arrow(29, 18, 21);
        break;
    }
    // The frame is drawn last, so it overwrites any ink that reached the border pixels.
    for (int i = 0; i < kSize; ++i) {
        dot(i, 0);
        dot(i, kSize - 1);
        dot(0, i);
        dot(kSize - 1, i);
    }
    return QPixmap::fromImage(image);
}

// Accepts a typed text of at most `max` characters (texts set by the program are not checked).
class MaxCharsValidator : public QValidator {
public:
    MaxCharsValidator(int max, QObject* parent) : QValidator(parent), max_(max) {}
    // Returning Invalid rather than Intermediate makes the line edit refuse the keystroke that
    // would pass max, so typing never makes the text longer than max.
    State validate(QString& input, int&) const override { return input.size() <= max_ ? Acceptable : Invalid; }

private:
    int max_;
};

}  // namespace

// ---- RadioGroup

RadioGroup::RadioGroup(const ControlSpec& def, QWidget* parent)
    : QGroupBox(QString::fromUtf8(def.caption), parent), group_(new QButtonGroup(this)) {
    // Each button's id in the group is its item index, so checkedId gives the item index, or -1
    // when none is checked. Buttons are named "<name>_<index>".
    const QStringList items = Items(def.items);
    if (def.flags & kTwoCols) {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(4, def.caption[0] ? 2 : 1, 4, 1);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(0);
        // Items fill the first column top down, then the second: rows is half the count rounded
        // up, and item i goes to row i % rows and column i / rows. With 5 items, rows is 3, so
        // items 0..2 form column 0 and items 3..4 form column 1.
        const int rows = (static_cast<int>(items.size()) + 1) / 2;
        for (int i = 0; i < items.size(); ++i) {
            auto* r = new QRadioButton(items[i], this);
            r->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(def.name)).arg(i));
            group_->addButton(r, i);
            grid->addWidget(r, i % rows, i / rows);
        }
        // Stretch on the empty third column takes the spare width and keeps both item columns at
        // the left.
        grid->setColumnStretch(2, 1);
    } else {
        QBoxLayout* box = (def.flags & kRow) ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                              : static_cast<QBoxLayout*>(new QVBoxLayout(this));
        box->setContentsMargins(4, def.caption[0] ? 2 : 1, 4, 1);
        box->setSpacing(def.flags & kRow ? 6 : 0);
        for (int i = 0; i < items.size(); ++i) {
            auto* r = new QRadioButton(items[i], this);
            r->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(def.name)).arg(i));
            group_->addButton(r, i);
            box->addWidget(r);
        }
        if (def.flags & kRow) box->addStretch();
    }
    // setChecked does not emit idClicked, so neither this initial index nor later SetItemIndex
    // calls run onClick.
    SetItemIndex(def.value);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onClick) onClick(id);
    });
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

// An index with no button, such as -1, clears the selection instead. An exclusive group will not
// let its checked button be unchecked, so exclusivity is lifted for that one step and then
// restored.
void RadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* c = group_->checkedButton()) {
        group_->setExclusive(false);
        c->setChecked(false);
        group_->setExclusive(true);
    }
}

int RadioGroup::Count() const { return static_cast<int>(group_->buttons().size()); }

// Returns nullptr for an index with no button; SetItemEnabled then does nothing.
QRadioButton* RadioGroup::Item(int index) const {
    return qobject_cast<QRadioButton*>(group_->button(index));
}

void RadioGroup::SetItemEnabled(int index, bool on) {
    if (QRadioButton* r = Item(index)) r->setEnabled(on);
}

// ---- Lamp

Lamp::Lamp(uint32_t rgb, QWidget* parent) : QLabel(parent) {
    setFixedSize(12, 12);
    SetFill(rgb);
}

// Only the low 24 bits are kept and stored in the "fill" property. The 6-pixel radius on the fixed
// 12 x 12 size draws a round lamp.
void Lamp::SetFill(uint32_t rgb) {
    fill_ = rgb & 0xFFFFFF;
    setProperty("fill", fill_);
    setStyleSheet(QStringLiteral("background:%1; border:1px solid #606060; border-radius:6px;").arg(Css(fill_)));
}

// ---- JumpPad

JumpPad::JumpPad(QWidget* parent) : QWidget(parent) {
    auto* g = new QGridLayout(this);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    // Key codes are single bits. The keys form a cross in a 3 x 3 grid with the centre and the
    // corners empty, and keys_ holds them in this order, which Key relies on.
    const struct { int code; Qt::ArrowType arrow; const char* name; int row, col; } keys[] = {
        {1, Qt::UpArrow, "QnUp", 0, 1},
        {2, Qt::DownArrow, "QnDown", 2, 1},
        {4, Qt::LeftArrow, "QnLeft", 1, 0},
        {8, Qt::RightArrow, "QnRight", 1, 2},
    };
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(keys[i].name));
        b->setArrowType(keys[i].arrow);
        b->setFixedSize(20, 18);
        // The keys take no focus, so keyboard focus stays on the pad itself.
        b->setFocusPolicy(Qt::NoFocus);
        const int code = keys[i].code;
        // Press and release are reported separately, so a handler can act for as long as a key is
        // held.
        connect(b, &QToolButton::pressed, this, [this, code] { if (onPress) onPress(code); });
        connect(b, &QToolButton::released, this, [this, code] { if (onRelease) onRelease(code); });
        g->addWidget(b, keys[i].row, keys[i].col);
        keys_[i] = b;
    }
    setFocusPolicy(Qt::StrongFocus);
}

QToolButton* JumpPad::Key(int code) const {
    // Codes 1, 2 and 4 pick their own key; any other code, not only 8, gives the right key.
    switch (code) {
    case 1: return keys_[0];
    case 2: return keys_[1];
    case 4: return keys_[2];
    default: return keys_[3];
    }
}

// ---- DirectionImage

DirectionImage::DirectionImage(int direction, bool on, QWidget* parent)
    : QLabel(parent), on_pix_(DirectionPixmap(direction, true)), off_pix_(DirectionPixmap(direction, false)) {
    // Both pictures are drawn once in the initializer; SetOn only swaps them, and the label takes
    // the picture's 32 x 32 size.
    setFixedSize(on_pix_.size());
    setCursor(Qt::PointingHandCursor);
    SetOn(on);
}

void DirectionImage::SetOn(bool on) {
    on_ = on;
    setPixmap(on ? on_pix_ : off_pix_);
    setProperty("on", on);
}

void DirectionImage::mousePressEvent(QMouseEvent* e) {
    // The handler runs only for the left button, and before the label's own press handling.
    if (e->button() == Qt::LeftButton && onMouseDown) onMouseDown();
    QLabel::mousePressEvent(e);
}

// ---- helpers

void SetTextColor(QWidget* w, uint32_t rgb) {
    // Both roles are set: WindowText colours labels and Text colours editable widgets. The masked
    // colour is kept in the "textColor" property.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
    pal.setColor(QPalette::Text, QColor::fromRgb(rgb));
    w->setPalette(pal);
    w->setProperty("textColor", rgb & 0xFFFFFF);
}

void SetLedText(QLabel* led, const QString& text, uint32_t rgb) {
    led->setText(text);
    // The whole style sheet is replaced on each call, and only the text colour varies between
    // calls.
    led->setStyleSheet(QStringLiteral("background:#000000; color:%1; border:1px solid #404040; "
                                      "font-family:monospace; font-weight:bold; padding:0 2px;")
                           .arg(Css(rgb)));
}

// ---- ControlSet

QObject* ControlSet::Make(const char* name, QObject* owner) {
    // Debug builds stop on a name missing from the table or made twice. In release, an unknown
    // name returns nullptr, and a repeated name replaces the earlier entry in byName_.
    const ControlSpec* def = FindControl(name);
    Q_ASSERT_X(def, "ControlSet::Make", name);
    Q_ASSERT_X(!byName_.contains(QString::fromLatin1(name)), "ControlSet::Make", name);
    if (!def) return nullptr;
    const QString caption = QString::fromUtf8(def->caption);
    const QString hint = QString::fromUtf8(def->hint);
    // A non-widget owner gives a null parent, so widgets made for it start without a parent;
    // timers and actions use owner directly.
    QWidget* parent = qobject_cast<QWidget*>(owner);
    QObject* obj = nullptr;
    QWidget* w = nullptr;

    switch (def->kind) {
    case Kind::Button: {
        auto* b = new QPushButton(caption, parent);
        b->setAutoDefault(false);
        // The style's 80-pixel minimum would keep the pages from fitting the window.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&'))) + 16);
        w = b;
        break;
    }
    case Kind::Check: {
        auto* c = new QCheckBox(caption, parent);
        c->setChecked(def->value != 0);
        w = c;
        break;
    }
    case Kind::Radio:
        w = new RadioGroup(*def, parent);
        break;
    case Kind::Combo:
    case Kind::EditCombo: {
        auto* c = new QComboBox(parent);
        c->addItems(Items(def->items));
        if (def->kind == Kind::EditCombo) {
            c->setEditable(true);
            if (def->max > 0) c->lineEdit()->setMaxLength(def->max);
        }
        // The table's value is the initial item index.
        c->setCurrentIndex(def->value);
        w = c;
        break;
    }
    case Kind::Edit: {
        auto* e = new QLineEdit(caption, parent);
        if (def->max > 0) {
            // Typing stops at the limit, while the design text (" Base") may be longer.
            e->setValidator(new MaxCharsValidator(def->max, e));
            e->setProperty("maxChars", def->max);
        }
        e->setReadOnly(def->flags & kReadOnly);
        // Shows the start of the design text when the text is wider than the box.
        e->setCursorPosition(0);
        w = e;
        break;
    }
    case Kind::Spin: {
        auto* s = new QSpinBox(parent);
        s->setRange(def->min, def->max);
        // A step of 0 in the table means 1.
        s->setSingleStep(def->step > 0 ? def->step : 1);
        s->setValue(def->value);
        w = s;
        break;
    }
    case Kind::Track: {
        auto* s = new QSlider(Qt::Horizontal, parent);
        s->setRange(def->min, def->max);
        s->setValue(def->value);
        // Ticks are shown only when the table gives a tick interval.
        if (def->step > 0) {
            s->setTickInterval(def->step);
            s->setTickPosition(QSlider::TicksBelow);
        }
        w = s;
        break;
    }
    case Kind::Label:
        w = new QLabel(caption, parent);
        break;
    case Kind::Led: {
        auto* l = new QLabel(parent);
        SetLedText(l, caption);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w = l;
        break;
    }
    case Kind::Shape:
        w = new Lamp(static_cast<uint32_t>(def->value), parent);
        break;
    case Kind::Pane: {
        auto* l = new QLabel(caption, parent);
        l->setStyleSheet(QStringLiteral("background:#000000; color:%1; padding:1px 4px; font-weight:bold;")
                             .arg(Css(static_cast<uint32_t>(def->value))));
        l->setProperty("textColor", def->value);
        w = l;
        break;
    }
    case Kind::Panel:
        w = new QWidget(parent);
        break;
    case Kind::List: {
        auto* t = new QTreeWidget(parent);
        t->setRootIsDecorated(false);
        t->setColumnCount(0);
        t->setHeaderHidden(true);
        t->setUniformRowHeights(true);
        w = t;
        break;
    }
    case Kind::Log: {
        auto* v = new QTableView(parent);
        v->setShowGrid(true);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->horizontalHeader()->hide();
        v->verticalHeader()->hide();
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        v->verticalHeader()->setDefaultSectionSize(16);
        v->horizontalHeader()->setStretchLastSection(true);
        v->setWordWrap(false);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setStyleSheet(QStringLiteral("QTableView { background:#F0FFF0; color:#000000; }"));
        w = v;
        break;
    }
    case Kind::Grid: {
        auto* g = new BlockMapView(parent);
        g->setFixedSize(377, 369);
        g->setCursor(Qt::PointingHandCursor);
        w = g;
        break;
    }
    case Kind::Graph:
        w = new GraphView(parent);
        break;
    case Kind::Image:
        w = new DirectionImage(DirectionOf(def->name), def->value != 0, parent);
        break;
    case Kind::Time: {
        auto* t = new QTimeEdit(parent);
        t->setDisplayFormat(QStringLiteral("H:mm"));
        t->setTime(QTime::fromString(caption, QStringLiteral("H:mm")));
        w = t;
        break;
    }
    case Kind::Pad:
        w = new JumpPad(parent);
        break;
    case Kind::Progress: {
        auto* p = new QProgressBar(parent);
        p->setRange(def->min, def->max);
        p->setValue(def->value);
        p->setTextVisible(false);
        p->setMaximumHeight(12);
        w = p;
        break;
    }
    case Kind::Memo:
        w = new QPlainTextEdit(parent);
        break;
    case Kind::Tabs:
        w = new QTabWidget(parent);
        break;
    case Kind::Timer: {
        // A timer is not a widget, so owner owns it directly and it skips the hint and flag
        // settings below. The table's value is its interval in ms.
        auto* t = new QTimer(owner);
        t->setInterval(def->value);
        obj = t;
        break;
    }
    case Kind::Menu:
        w = new QMenu(caption, parent);
        break;
    case Kind::MenuItem: {
        // The menu is looked up by the name in items, so it must have been made earlier. Without
        // it, the action is owned by owner and belongs to no menu.
        auto* menu = qobject_cast<QMenu*>(byName_.value(QString::fromLatin1(def->items)));
        Q_ASSERT_X(menu, "ControlSet::Make: menu first", name);
        auto* a = new QAction(caption, menu ? static_cast<QObject*>(menu) : owner);
        if (menu) menu->addAction(a);
        obj = a;
        break;
    }
    }

    // Only widgets get the hint and the disabled and hidden flags.
    if (w) {
        obj = w;
        if (!hint.isEmpty()) w->setToolTip(hint);
        if (def->flags & kDisabled) w->setEnabled(false);
        if (def->flags & kHidden) w->setVisible(false);
    }
    // The table name becomes both the object name and the key in byName_, so Find and Get use the
    // same names as the table.
    obj->setObjectName(QString::fromLatin1(def->name));
    byName_.insert(obj->objectName(), obj);
    return obj;
}

QStringList ControlSet::Missing() const {
    QStringList out;
    for (const ControlSpec& c : Controls())
        if (!byName_.contains(QString::fromLatin1(c.name))) out << QString::fromLatin1(c.name);
    return out;
}

}  // namespace kvl::ui
