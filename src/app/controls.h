#pragma once
// Builds the window's named controls from the control table and keeps them by name.
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/control_table.h"

class QButtonGroup;
class QRadioButton;
class QToolButton;

namespace kvl::ui {

// A titled group of radio buttons with an item index, like a radio group of the form.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const ControlSpec& def, QWidget* parent);
    int ItemIndex() const;
    // Sets the item without running the click handler.
    void SetItemIndex(int index);
    int Count() const;
    QRadioButton* Item(int index) const;
    void SetItemEnabled(int index, bool on);
    // Runs on every user click of an item.
    std::function<void(int)> onClick;

private:
    QButtonGroup* group_;
};

// A lamp: a small shape whose fill colour tells a state.
class Lamp : public QLabel {
    Q_OBJECT
public:
    Lamp(uint32_t rgb, QWidget* parent);
    void SetFill(uint32_t rgb);
    uint32_t Fill() const { return fill_; }

private:
    uint32_t fill_ = 0;
};

// The four-way jump pad.
class JumpPad : public QWidget {
    Q_OBJECT
public:
    explicit JumpPad(QWidget* parent);
    QToolButton* Key(int code) const;  // 1 up, 2 down, 4 left, 8 right
    std::function<void(int)> onPress;
    std::function<void(int)> onRelease;

private:
    QToolButton* keys_[4];
};

// A direction picture with its "on" and "off" bitmaps.
class DirectionImage : public QLabel {
    Q_OBJECT
public:
    DirectionImage(int direction, bool on, QWidget* parent);
    void SetOn(bool on);
    bool IsOn() const { return on_; }
    std::function<void()> onMouseDown;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QPixmap on_pix_, off_pix_;
    bool on_ = false;
};

// Text colour of a label (the indicators change only that).
void SetTextColor(QWidget* w, uint32_t rgb);
void SetLedText(QLabel* led, const QString& text, uint32_t rgb = 0x00FF00);

// The registry of created controls.
class ControlSet {
public:
    // Creates the control `name` from the table with `parent` (widgets) or owner (timers, menus).
    QObject* Make(const char* name, QObject* parent);
    QWidget* W(const char* name, QWidget* parent) { return static_cast<QWidget*>(Make(name, parent)); }
    QObject* Find(const QString& name) const { return byName_.value(name); }
    template <class T>
    T* Get(const char* name) const { return qobject_cast<T*>(byName_.value(QString::fromLatin1(name))); }
    // Names of the table that were never created (for the window's self-check).
    QStringList Missing() const;

private:
    QHash<QString, QObject*> byName_;
};

}  // namespace kvl::ui
