// The handlers of the controls that the shell core drives: channel selection, sounds, sliders,
// log settings and the Setup page's switches.
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>

#include "app/drive_services.h"
#include "app/log_view.h"
#include "app/main_window.h"
#include "app/passport_binding.h"
#include "app/window_event_log.h"
#include "shell/tr_command.h"

namespace kvl {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Signals are blocked, so showing the core's state never runs the box's handlers and feeds the
// value back.
void SetChecked(QCheckBox* box, bool on) {
    const QSignalBlocker block(box);
    box->setChecked(on);
}

// Equal text is left untouched, and a real change is made with signals blocked, so textChanged
// handlers do not run for text that came from the core.
void SetTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) return;
    const QSignalBlocker block(edit);
    edit->setText(text);
}

}  // namespace

void TFm::BindLog() {
    QTableView* view = LogView();
    // The model reads shell_.log and is owned by the window.
    logModel_ = new ui::LogTableModel(shell_.log, this);
    ui::SetUpLogView(view, logModel_);
    auto* menu = C<QMenu>("LogMenu");
    // The menu opens at the clicked point, mapped from the table's viewport to screen coordinates.
    connect(view, &QWidget::customContextMenuRequested, this,
            [view, menu](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
    connect(C<QAction>("MenuItem16"), &QAction::triggered, view, &QTableView::selectAll);
    connect(C<QAction>("MenuItem17"), &QAction::triggered, this, [this, view] {
        ui::CopySelectedLogRows(view, shell_.log, C<QPlainTextEdit>("clipboard"));
    });
    connect(C<QAction>("C1"), &QAction::triggered, this, [this] {
        eventLog_->Drain();  // a worker's lines written before the clear go with it
        shell_.log.Clear();
    });
    connect(C<QAction>("Savetofile1"), &QAction::triggered, this, [this] { SaveLog(ui::AskLogFileName(this)); });
}

void TFm::BindChannel() {
    // The channel core learns whether a worker is running by reading workerAlive_ through this
    // query.
    shell_.channel.SetWorkerAliveQuery([this] { return workerAlive_; });
    // activated fires only on the user's choice, not on the setCurrentIndex in ShowChannel, so
    // redrawing does not loop back into SelectChannel.
    connect(C<QComboBox>("PortBox"), &QComboBox::activated, this, [this](int item) {
        shell_.channel.SelectChannel(item);
        ShowChannel();
    });
    // Each keystroke applies the text with finished false, and leaving the edit or pressing Enter
    // applies it with finished true; both then redraw the controls from the core.
    auto bindEdit = [this](const char* name, bool base) {
        auto* edit = C<QLineEdit>(name);
        auto apply = [this, edit, base](bool finished) {
            const std::string text = edit->text().toStdString();
            if (base) shell_.channel.ApplyBaseEdit(text, finished);
            else shell_.channel.ApplyAltEdit(text, finished);
            ShowChannel();
        };
        connect(edit, &QLineEdit::textEdited, this, [apply] { apply(false); });
        connect(edit, &QLineEdit::editingFinished, this, [apply] { apply(true); });
    };
    bindEdit("BasePortEdit", true);
    bindEdit("AltPortEdit", false);
    // These use clicked, which only a user action emits, so the blocked SetChecked calls in
    // ShowChannel never reach the core.
    connect(C<QCheckBox>("slavechk"), &QCheckBox::clicked, this, [this](bool on) {
        shell_.channel.SetSlave(on);
        ShowChannel();
    });
    connect(C<QCheckBox>("aschk"), &QCheckBox::clicked, this, [this](bool on) {
        shell_.channel.SetAltStatus(on);
        ShowChannel();
    });
    connect(C<QCheckBox>("biglbaChk"), &QCheckBox::clicked, this, [this](bool on) {
        shell_.channel.SetLba48(on);
        ShowChannel();
    });
}

// Redraws every channel control from the core's ChannelControls. Each write is signal-blocked or
// skipped when unchanged, so handlers may call this freely without recursion.
void TFm::ShowChannel() {
    const ChannelControls& c = shell_.channel.Controls();
    const bool free = ChannelControlsEnabled(workerAlive_);
    auto* box = C<QComboBox>("PortBox");
    {
        const QSignalBlocker block(box);
        box->setCurrentIndex(c.portItem);
    }
    box->setEnabled(free);
    auto* base = C<QLineEdit>("BasePortEdit");
    auto* alt = C<QLineEdit>("AltPortEdit");
    // When both texts are empty the edits keep what they show.
    if (!c.baseText.empty() || !c.altText.empty()) {
        SetTextIfChanged(base, Q(c.baseText));
        SetTextIfChanged(alt, Q(c.altText));
    }
    base->setEnabled(free && c.editsEnabled);
    alt->setEnabled(free && c.editsEnabled);
    // A device name overrides the generic settings above: it fills the base edit, and the base
    // edit, the port box and the slave box are disabled while the alternate edit is hidden.
    if (!deviceName_.isEmpty()) {
        SetTextIfChanged(base, deviceName_);
        base->setToolTip(deviceName_);
        base->setEnabled(false);
        alt->setVisible(false);
        box->setEnabled(false);
    }
    SetChecked(C<QCheckBox>("slavechk"), c.slave);
    SetChecked(C<QCheckBox>("aschk"), c.altStatus);
    SetChecked(C<QCheckBox>("biglbaChk"), c.lba48);
    for (const char* name : {"slavechk", "aschk"}) C<QWidget>(name)->setEnabled(free);
    if (!deviceName_.isEmpty()) C<QWidget>("slavechk")->setEnabled(false);
    // 48-bit addressing can be switched only while the channel is free, and, once a passport
    // binding exists, only when it allows it.
    C<QWidget>("biglbaChk")->setEnabled(free && (!passport_ || passport_->BigLbaAllowed()));  // the drive's 48-bit support
    auto* sizes = C<QComboBox>("ScBlockSizeBox");
    QStringList items;
    for (const std::string& s : c.blockSizes) items << Q(s);
    QStringList shown;
    for (int i = 0; i < sizes->count(); ++i) shown << sizes->itemText(i);
    // The list is rebuilt only when its items differ, so redraws keep the user's choice; after a
    // rebuild the core's blockSizeIndex is selected.
    if (shown != items) {
        const QSignalBlocker block(sizes);
        sizes->clear();
        sizes->addItems(items);
        sizes->setCurrentIndex(c.blockSizeIndex);
    }
}

void TFm::ShowDevice(const QString& name) {
    deviceName_ = name;
    auto* base = C<QLineEdit>("BasePortEdit");
    // The alternate port's box is hidden; the name takes both places.
    base->setFixedWidth(std::max(88, base->fontMetrics().horizontalAdvance(name) + 12));
    ShowChannel();
}

void TFm::ShowSound(const SoundSwitches::View& v) {
    SetChecked(C<QCheckBox>("SndChk"), v.sndChecked);
    SetChecked(C<QCheckBox>("AltSndChk"), v.altSndChecked);
    SetChecked(C<QCheckBox>("BellChk"), v.bellChecked);
    C<QWidget>("BellChk")->setEnabled(v.bellEnabled);
}

void TFm::BindSetup() {
    // Each sound switch goes to the core, and the returned view redraws all three, including
    // whether Bell is enabled.
    connect(C<QCheckBox>("SndChk"), &QCheckBox::toggled, this, [this](bool on) { ShowSound(shell_.OnSndChk(on)); });
    connect(C<QCheckBox>("AltSndChk"), &QCheckBox::toggled, this,
            [this](bool on) { ShowSound(shell_.OnAltSndChk(on)); });
    connect(C<QCheckBox>("BellChk"), &QCheckBox::toggled, this, [this](bool on) { ShowSound(shell_.OnBellChk(on)); });

    // Each slider's label shows the text the core returns for the new position.
    auto* bsy = C<QLabel>("BSYTimeLabel");
    connect(C<QSlider>("BSYTrack"), &QSlider::valueChanged, this,
            [this, bsy](int position) { bsy->setText(Q(shell_.OnBsyTrack(position))); });
    auto* drq = C<QLabel>("DRQTimeLabel");
    connect(C<QSlider>("DRQTrack"), &QSlider::valueChanged, this,
            [this, drq](int position) { drq->setText(Q(shell_.OnDrqTrack(position))); });
    auto* drdy = C<QLabel>("DrdyTimeLabel");
    connect(C<QSlider>("DRDYTrack"), &QSlider::valueChanged, this,
            [this, drdy](int position) { drdy->setText(Q(shell_.OnDrdyTrack(position))); });

    connect(C<QCheckBox>("LogSaveTofChk"), &QCheckBox::toggled, this, [this](bool on) { shell_.OnLogSaveToFile(on); });
    auto* fileEdit = C<QLineEdit>("LogFileEdit");
    connect(fileEdit, &QLineEdit::textChanged, this, [this](const QString& t) { shell_.OnLogFileEdit(t.toStdString()); });
    // A name cleaned by the core is written back without firing textChanged, so it does not return
    // to OnLogFileEdit.
    shell_.logFile.onNameCleaned = [fileEdit](const std::string& cleaned) { SetTextIfChanged(fileEdit, Q(cleaned)); };
    connect(C<QLineEdit>("LogDirEdit"), &QLineEdit::textChanged, this,
            [this](const QString& t) { shell_.OnLogDirEdit(t.toStdString()); });
    connect(C<QPushButton>("RzBitBtn1"), &QPushButton::clicked, this, [this] { shell_.OnClearFile(); });

    connect(C<QCheckBox>("NonDestrChk"), &QCheckBox::toggled, this, [this](bool on) { ApplyNonDestructive(on); });
    connect(C<QCheckBox>("EnaBrkInCyclChk"), &QCheckBox::toggled, this,
            [this](bool on) { shell_.OnEnaBrkInCyclChk(on); });
    connect(C<QCheckBox>("HintChk"), &QCheckBox::toggled, this, [this](bool on) { shell_.OnHintChk(on); });
    connect(C<QCheckBox>("IgnDRDYChk"), &QCheckBox::toggled, this, [this](bool on) { shell_.ata.ignoreDrdy = on; });
    // The shell starts from the designed timer item, so a stored item runs the handler only on a change.
    shell_.OnTimerItem(C<ui::RadioGroup>("RTChk")->ItemIndex());
    // Besides telling the core, item 0 turns on the TSC timer mode and any other item turns it
    // off.
    C<ui::RadioGroup>("RTChk")->onClick = [this](int item) {
        shell_.OnTimerItem(item);
        shell_.ata.time.TscTimerMode = item == 0;
    };
    connect(C<QPushButton>("Button1"), &QPushButton::clicked, this, [this] { RunTr(); });
}

void TFm::ApplyNonDestructive(bool checked) {
    auto* seek = C<ui::RadioGroup>("SeekModeGrp");
    auto* rw = C<ui::RadioGroup>("ScanRWGrp");
    auto* remap = C<ui::RadioGroup>("ScRemapGroup");
    // The core gets the three groups' current items and returns whether destructive items are
    // allowed and which groups must move.
    const NonDestructiveChange c =
        shell_.OnNonDestrChk(checked, DestructiveItems{seek->ItemIndex(), rw->ItemIndex(), remap->ItemIndex()});
    seek->SetItemEnabled(kSeekModeDestructive, c.destructiveEnabled);
    C<QWidget>("PwdEraseBtn")->setEnabled(c.destructiveEnabled);
    rw->SetItemEnabled(kScanRwWrite, c.destructiveEnabled);
    remap->SetItemEnabled(kRemapErase, c.destructiveEnabled);
    // A destructive choice in force goes back to the first item, through the group's handler.
    const struct { ui::RadioGroup* group; int item; } moves[] = {
        {seek, c.seekModeItem}, {rw, c.scanRwItem}, {remap, c.remapItem}};
    for (const auto& m : moves) {
        // A negative item leaves that group as it is.
        if (m.item < 0) continue;
        m.group->SetItemIndex(m.item);
        // The handler is called explicitly, so the core sees the move as it would a user's click.
        if (m.group->onClick) m.group->onClick(m.item);
    }
    // The channel controls are redrawn last, after the moves and their handlers have run.
    ShowChannel();
}

void TFm::RunTr() {
    const auto key = ParseVendorKey(shell_.trKey);
    // A key that does not parse runs nothing.
    if (!key) return;
    RunTrCommands(shell_.ata, services_->channel, *key);
}

}  // namespace kvl
