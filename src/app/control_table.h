#pragma once
// Every named control of the main window: its form name, kind, page, caption, hint, design
// state, range and default. The pages build their widgets from this table, so a control's texts
// and design state live in one place; the window test walks the same table.
#include <span>
#include <string_view>

namespace kvl::ui {

enum class Kind {
    Button,    // push button; caption = text
    Check,     // check box; value = checked
    Radio,     // radio group; caption = title, items, value = item index
    Combo,     // drop-down list; items, value = item index (caption = the item's text)
    EditCombo, // editable drop-down list; max = maximum length
    Edit,      // text box; caption = text, max = maximum length (0: none)
    Spin,      // number box; min..max, value, step
    Track,     // slider; min..max, value, step = tick interval
    Label,     // static text
    Led,       // LED-style read-out (text on a dark display)
    Shape,     // a coloured lamp; value = fill colour (RGB)
    Pane,      // status pane of the top bar; value = text colour (RGB)
    Panel,     // plain container
    List,      // report-style list view; its columns come with the code that fills it
    Log,       // the event log list
    Grid,      // the block map (fixed size)
    Graph,     // the speed graph image (fixed size)
    Image,     // a direction picture
    Time,      // time picker; caption = time text
    Pad,       // four-way jump pad
    Progress,  // meter; min..max, value
    Memo,      // multi-line text
    Tabs,      // the page control
    Timer,     // window timer; value = interval in ms
    Menu,      // pop-up menu; caption = title
    MenuItem,  // item of the menu named in `items`
};

enum class Page { Window, Status, Side, Bottom, Standart, Smart, Tests, Advanced, Setup, About };

enum Flag : unsigned {
    kDisabled = 1u << 0,
    kHidden = 1u << 1,
    kReadOnly = 1u << 2,
    kRow = 1u << 3,  // radio items side by side
    kTwoCols = 1u << 4,  // radio items in two columns
};

struct ControlSpec {
    const char* name;
    Kind kind;
    Page page;
    const char* caption = "";
    const char* hint = "";
    int value = 0;
    int min = 0;
    int max = 0;
    int step = 0;
    unsigned flags = 0;
    const char* items = "";  // '|' between items; for a menu item, the menu's name
};

std::span<const ControlSpec> Controls();
// nullptr when the name is not in the table.
const ControlSpec* FindControl(std::string_view name);

// The page captions of `MainPage`, in order.
std::span<const char* const> PageCaptions();

}  // namespace kvl::ui
