// WebKit's own context menu. The program's pages are no web pages to navigate:
// Back, Forward, Stop and Reload (a right click on the pet before its page handles
// the click itself) would throw a page away. So the menu keeps only the editing
// items of a text field or a selection (cut, copy, paste and their kin), and is
// not shown at all when none is left.
#include "shell/internal/shell_state.h"

#include <algorithm>
#include <array>

namespace brivo::shell::detail {
namespace {

constexpr std::array kEditingActions{
    WEBKIT_CONTEXT_MENU_ACTION_COPY,          WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,         WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,  WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool is_editing_item(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return false;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    return std::ranges::find(kEditingActions, action) != kEditingActions.end();
}

// Removes every item but the editing ones, and separators left at an end or next
// to another. True when an editing item is left.
bool keep_editing_items(WebKitContextMenu* menu) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (!is_editing_item(item) && !webkit_context_menu_item_is_separator(item)) {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    bool any = false;
    bool after_separator = true;  // a separator first in the menu goes
    items = g_list_copy(webkit_context_menu_get_items(menu));
    WebKitContextMenuItem* last = nullptr;
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (after_separator) {
                webkit_context_menu_remove(menu, item);
                continue;
            }
            after_separator = true;
        } else {
            any = true;
            after_separator = false;
        }
        last = item;
    }
    g_list_free(items);
    if (last != nullptr && webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
    return any;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    auto& window = *static_cast<ShellWindow*>(data);
    window.context_menus.asked += 1;
    if (!keep_editing_items(menu)) return TRUE;  // no menu at all
    window.context_menus.shown += 1;
    return FALSE;
}

}  // namespace

void connect_context_menu(ShellWindow& window) {
    g_signal_connect(window.view, "context-menu", G_CALLBACK(on_context_menu), &window);
}

}  // namespace brivo::shell::detail
