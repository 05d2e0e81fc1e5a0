/*
 * Connects the Advanced page's partition viewer and the PCI scan controls to the core. The
 * constructor finds the list, sets up its columns, copies the two switches into opt_ and connects
 * the handlers. "Go" builds a PartitionContext from the current passport context, st_, opt_ and
 * this object, and the core reports back through ClearPartitions, AddPartitionRow and
 * UncheckAnalyzePassport. The PCI scan picks a register source on each click and hands it to
 * PCIScanBtnClick with the "All dev" and "M/F" switches.
 */
#include "app/tools_binding.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "app/main_window.h"
#include "app/passport_binding.h"

namespace kvl {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One alignment per column, used by the header and by every row alike; entry 0 is never read
// because column 0 is hidden.
constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft,  Qt::AlignHCenter, Qt::AlignLeft,  Qt::AlignLeft,
                                    Qt::AlignRight, Qt::AlignRight,   Qt::AlignRight, Qt::AlignHCenter};

}  // namespace

ToolsBinding::ToolsBinding(TFm& window, Shell& shell, DriveServices& services)
    : window_(window), shell_(shell), services_(services) {
    list_ = window_.C<QTreeWidget>("PartList");
    SetUpList();
    // The options start from the boxes as designed, because toggled fires only on a later change.
    opt_.AnalyzePassport = window_.C<QCheckBox>("PartAnalPassChk")->isChecked();
    opt_.GetName = window_.C<QCheckBox>("PartGetNameChk")->isChecked();
    Bind();
}

ToolsBinding::~ToolsBinding() = default;

void ToolsBinding::SetUpList() {
    list_->setColumnCount(8);
    QStringList captions;
    for (const char* c : kPartitionCaptions) captions << QString::fromLatin1(c);
    list_->setHeaderLabels(captions);
    list_->setHeaderHidden(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(false);
    for (int i = 1; i < 8; ++i) {
        list_->setColumnWidth(i, kPartitionWidths[i]);
        list_->headerItem()->setTextAlignment(i, kAlign[i]);
    }
    // Column 0 only ever holds empty text; the row's check box sits in column 1.
    list_->setColumnHidden(0, true);
    // Grid lines between the cells, as the list draws them.
    list_->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"));
}

void ToolsBinding::Bind() {
    connect(window_.C<QPushButton>("RzBitBtn8"), &QPushButton::clicked, this, [this] { AnalyzePartitions(); });
    connect(window_.C<QCheckBox>("PartAnalPassChk"), &QCheckBox::toggled, this,
            [this](bool on) { opt_.AnalyzePassport = on; });
    connect(window_.C<QCheckBox>("PartGetNameChk"), &QCheckBox::toggled, this, [this](bool on) { opt_.GetName = on; });
    connect(window_.C<QPushButton>("PCIScanBtn"), &QPushButton::clicked, this, [this] { ScanPci(); });
    // The menu item clicks the button, so both paths run the same ScanPci handler.
    connect(window_.C<QAction>("N1"), &QAction::triggered, this,
            [this] { window_.C<QPushButton>("PCIScanBtn")->click(); });
}

bool ToolsBinding::AnalyzePartitions() {
    PassportContext pc = window_.Passport().Context();
    PartitionContext c{pc, st_, opt_, this};
    return kvl::AnalyzePartitions(c);
}

void ToolsBinding::ScanPci() {
    PciScanOptions opt;
    opt.AllDevices = window_.C<QCheckBox>("PCIAllDevChk")->isChecked();
    opt.MultiFunction = window_.C<QCheckBox>("MFDevChk")->isChecked();
    // own keeps a fallback source alive for this call only; an object installed with SetPciConfig
    // is used for every scan instead.
    std::unique_ptr<PciConfigAccess> own;
    PciConfigAccess* cfg = pciConfig_.get();
    if (!cfg) {
        // A disk through pass-through has no configuration ports behind its channel.
        if (window_.DeviceChannel()) own = std::make_unique<SysfsPciConfig>();
        else own = std::make_unique<PortPciConfig>(*services_.ata->io);
        cfg = own.get();
    }
    PassportContext pc = window_.Passport().Context();
    PCIScanBtnClick(pc, *cfg, opt);
}

void ToolsBinding::ClearPartitions() { list_->clear(); }

void ToolsBinding::AddPartitionRow(const PartitionRow& r) {
    // The first cell is empty for the hidden column 0.
    auto* item = new QTreeWidgetItem(QStringList{QString(), Q(r.n), Q(r.boot), Q(r.system), Q(r.start), Q(r.end),
                                                 Q(r.size), Q(r.name)});
    for (int i = 1; i < 8; ++i) item->setTextAlignment(i, kAlign[i]);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(1, Qt::Unchecked);
    // GPT rows give every visible cell the same tooltip: the partition name in quotes, then its
    // type GUID.
    if (r.gpt) {
        const QString tip = QStringLiteral("\"%1\" %2").arg(Q(r.gptName), Q(r.typeGuid));
        for (int i = 1; i < 8; ++i) item->setToolTip(i, tip);
    }
    list_->addTopLevelItem(item);
}

void ToolsBinding::UncheckAnalyzePassport() {
    auto* box = window_.C<QCheckBox>("PartAnalPassChk");
    // The box is unticked without running its toggled handler, so opt_.AnalyzePassport is not
    // changed by this call.
    const QSignalBlocker block(box);
    box->setChecked(false);
}

}  // namespace kvl
