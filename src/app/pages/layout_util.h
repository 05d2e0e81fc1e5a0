/*
 * Gives the page builders shorthand for labels, rows, columns, group boxes and fixed widths. Each
 * helper creates its object with new and returns it. When the object is added to a layout or
 * widget, Qt parents it, and the parent then owns it.
 */
#pragma once
// Small helpers the pages share for building their layouts.
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <initializer_list>

namespace kvl::ui {

inline QLabel* Text(const QString& text, QWidget* parent = nullptr) { return new QLabel(text, parent); }

// A row of widgets (nullptr = stretch).
inline QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, int spacing = 4) {
    // The row has no parent. The caller passes it to addLayout, which adopts it.
    auto* h = new QHBoxLayout;
    h->setSpacing(spacing);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) {
        // A nullptr entry puts a stretch at that spot. For example, {a, nullptr, b} keeps a at the
        // left and pushes b to the right edge.
        if (w) h->addWidget(w);
        else h->addStretch();
    }
    return h;
}

inline QVBoxLayout* Column(QWidget* owner, int margin = 4, int spacing = 3) {
    // Passing the owner to the constructor installs this layout as the owner's layout.
    auto* v = new QVBoxLayout(owner);
    v->setContentsMargins(margin, margin, margin, margin);
    v->setSpacing(spacing);
    return v;
}

inline QGroupBox* Group(const QString& title, QWidget* parent = nullptr) {
    auto* g = new QGroupBox(title, parent);
    return g;
}

template <class T>
T* Width(T* w, int width) {
    // The pointer comes back with its own type T, so Width can wrap a control inside a Row list
    // and still set its width.
    w->setFixedWidth(width);
    return w;
}

}  // namespace kvl::ui
