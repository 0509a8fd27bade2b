#include "gtk/gtkPlatform.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <curl/curl.h>

#include <cstdlib>
#include <thread>

#include "config/appOrigin.h"
#include "gtk/glRenderer.h"
#include "platform/softwareRendering.h"
#include "gtk/httpClient.h"
#include "gtk/pressedTooltips.h"
#include "updater/atomicReplace.h"
#include "updater/semanticVersion.h"

// The page bridge's scripts, linked in by bridgeScripts.S.
extern "C" {
extern const char quorin_bridge_page_js[];
extern const char quorin_bridge_page_js_end[];
extern const char quorin_bridge_world_js[];
extern const char quorin_bridge_world_js_end[];
}

namespace quorin {

struct GtkPlatform::WindowEntry {
    GtkPlatform* platform;
    std::string label;
    GtkWidget* window;
    WebKitWebView* view;
    // Between hold_keys and release_keys: the keys that reached this
    // window, in order, for its page once it can take them.
    bool holding_keys = false;
    std::vector<GdkEvent*> held_keys;
    // While the held keys go in: the shell has had its say on each already
    // (a Ctrl+Q among them is meant for the page, behind the keys before it).
    bool replaying_keys = false;
    // The local files a drag from another program carries, learnt while it
    // hovers (the engine asks for the data then); handed on only if that
    // same drag is dropped here.
    GdkDragContext* drag = nullptr;
    std::vector<std::string> drag_files;

    ~WindowEntry() {
        for (GdkEvent* event : held_keys) gdk_event_free(event);
    }
};

namespace {
// How long a shortcut may keep the keyboard frozen while its window comes
// forward; past it the keys go wherever the focus is.
constexpr unsigned focus_wait_limit_ms = 2000;
// How long the first window waits for the graphics driver to name its
// renderer; it answers in tens of milliseconds where it works at all.
constexpr std::chrono::milliseconds renderer_wait_limit{2000};
// The engine's own switch for drawing without compositing.
constexpr const char* compositing_off_variable = "WEBKIT_DISABLE_COMPOSITING_MODE";
// The script world of the shell's page scripts and of its message handler.
constexpr const char* bridge_world = "quorin-bridge";

std::string linked_script(const char* begin, const char* end) { return {begin, static_cast<std::size_t>(end - begin)}; }

// In the top frame only, at document start; `world` null: the page's own.
void add_top_frame_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}
}  // namespace

namespace {

// Serving one request off the main thread: decompression is the costly
// part, and the view must not wait on it.
struct AssetJob {
    std::shared_ptr<AssetHandler> handler;
    std::shared_ptr<WorkGate> gate;
    AssetRequest request;
    AssetResponse response;
};

std::string origin_of_request(WebKitURISchemeRequest* request) {
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        const char* origin = soup_message_headers_get_one(headers, "Origin");
        if (origin && *origin && std::string_view(origin) != "null") return origin;
    }
    return std::string(app_origin);
}

void finish_asset_request(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<WebKitURISchemeRequest*>(data);
    auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
    auto* body = new std::vector<std::uint8_t>(std::move(job->response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); },
                                               body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, job->response.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, job->response.content_type.c_str());
    // fetch() only sees headers given here, not the content type above.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : job->response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
}

struct AssetService {
    std::shared_ptr<AssetHandler> handler;
    std::shared_ptr<WorkGate> gate;
};

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* service = static_cast<AssetService*>(data);
    auto* job = new AssetJob{service->handler, service->gate,
                             {app_url_path(webkit_uri_scheme_request_get_uri(request)), origin_of_request(request)},
                             {}};
    GTask* task = g_task_new(nullptr, nullptr, finish_asset_request, g_object_ref(request));
    g_task_set_task_data(task, job, [](gpointer j) { delete static_cast<AssetJob*>(j); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer task_data, GCancellable*) {
        auto* j = static_cast<AssetJob*>(task_data);
        bool served = *j->handler && j->gate->run([j] { j->response = (*j->handler)(j->request); });
        // No handler, or the shell is going.
        if (!served) j->response = {503, "text/plain", {{"Content-Type", "text/plain"}}, {}};
        g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
}

}  // namespace

namespace {

// Until its page's first frame a view draws nothing, and the window would
// show white (or whatever the theme paints) for the better part of a
// second: both take the page's own colour instead.
void paint_background(GtkWindow* window, WebKitWebView* view, std::uint32_t rgb) {
    const double red = ((rgb >> 16) & 0xff) / 255.0, green = ((rgb >> 8) & 0xff) / 255.0, blue = (rgb & 0xff) / 255.0;
    GdkRGBA color{red, green, blue, 1.0};
    webkit_web_view_set_background_color(view, &color);
    g_autofree char* css = g_strdup_printf("window { background-color: #%06x; }", rgb & 0xffffff);
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

std::string take_error(GError*& error, const std::string& fallback) {
    std::string message = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    return message;
}

// Signal handlers, with access to the platform's windows.
struct GtkCallbacks {
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // The navigation's own decision cannot tell a frame from the
            // window; its answer can. A refused one leaves the page as it is.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            const char* document = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            const char* mime_type =
                webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(response));
            auto place = webkit_response_policy_decision_is_main_frame_main_resource(response)
                             ? WebWindows::DocumentPlace::Window
                             : WebWindows::DocumentPlace::Frame;
            if (!document || !entry->platform->allows_document(document, mime_type ? mime_type : "", place)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // New windows are never opened by pages; outside links reach the
        // system browser through the opener instead.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri ||
            !entry->platform->allows_navigation(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Only the shell's script world can send: the top frame's relay and the
    // facilities' scripts (see create_window_impl). The signal names no
    // frame; the page it speaks for is the view's own, whose address the
    // shell checks.
    static gboolean message_received(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        GtkPlatform* platform = entry->platform;
        if (!jsc_value_is_string(value)) {
            webkit_script_message_reply_return_error_message(reply, "a message to the shell must be JSON text");
            return TRUE;
        }
        if (!platform->message_handler_) {
            webkit_script_message_reply_return_error_message(reply, "the shell takes no messages");
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        const char* page = webkit_web_view_get_uri(entry->view);
        PageMessage message{entry->label, page ? page : "", text};
        g_free(text);
        webkit_script_message_reply_ref(reply);
        JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        platform->message_handler_(message, [reply, js](Result<std::string> answer) {
            if (answer) {
                JSCValue* result = jsc_value_new_string(js, answer.value().c_str());
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
            } else {
                webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
        return TRUE;
    }

    static void view_close(WebKitWebView*, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        (void)entry->platform->close_window(entry->label);
    }

    // The close button, Alt+F4, or the page's own window.close().
    static gboolean window_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        return entry->platform->close_requested(entry->label) ? FALSE : TRUE;
    }

    // Before the view: the shell's own keys (Ctrl+Q, Ctrl+W) work whatever
    // the page has focused, and the page never sees them.
    static gboolean window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        if (!entry->replaying_keys && shell_key(entry, event)) return TRUE;
        // Kept for the page until it can take keys.
        if (entry->holding_keys) {
            entry->held_keys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
            return TRUE;
        }
        return FALSE;
    }

    static gboolean window_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        if (!entry->holding_keys) return FALSE;
        entry->held_keys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        return TRUE;
    }

    // The window has the keyboard: the keys typed since the shortcut may come.
    static gboolean window_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        entry->platform->keyboard_reached(entry->label);
        return FALSE;
    }

    // The same, seen in the X server's own focus events. While the
    // shortcut's grab holds the keyboard, GTK reports no focus change (the
    // server marks it as made during a grab), and the grab lasts until the
    // keyboard goes on: waiting for GTK's focus-in would keep every key on
    // the display, other programs' shortcuts included, until the limit.
    static GdkFilterReturn window_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
        auto* event = static_cast<XEvent*>(raw);
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        bool focus_in = event->type == FocusIn;
        if (event->type == GenericEvent && event->xcookie.extension == entry->platform->xinput_opcode_) {
            focus_in = event->xcookie.evtype == XI_FocusIn;
        }
        if (focus_in) entry->platform->keyboard_reached(entry->label);
        return GDK_FILTER_CONTINUE;
    }

    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        if (event != WEBKIT_LOAD_FINISHED) return;
        // Copied: the handler may create windows.
        std::string label = entry->label;
        entry->platform->page_loaded(label);
    }

    // Seen before the engine's own handlers, which go on as usual: the page
    // still gets its drop, and asks the shell for the files it carries.
    static void drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                   guint, gpointer user_data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(user_data);
        g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
        if (!uris) return;
        std::vector<std::string> files;
        for (char** uri = uris; *uri; ++uri) {
            // Only local files; anything else stays the engine's (a link dragged from a browser).
            g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
            if (path) files.emplace_back(path);
        }
        if (files.empty()) return;
        entry->drag = context;
        entry->drag_files = std::move(files);
    }

    // The engine's own handler of a drop answers it and ends the signal
    // there, before any handler connected after it: a hook sees every drop
    // first, and takes only those on the views of this platform.
    static gboolean drop_hook(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
        if (count < 2) return TRUE;
        GObject* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
        auto* context = static_cast<GdkDragContext*>(g_value_get_object(&values[1]));
        if (auto* entry = widget ? static_cast<GtkPlatform::WindowEntry*>(g_object_get_data(widget, entry_key)) : nullptr) {
            drag_drop(entry, context);
        }
        return TRUE;  // stays for the next drop
    }

    static constexpr const char* entry_key = "quorin-window-entry";

    static void drag_drop(GtkPlatform::WindowEntry* entry, GdkDragContext* context) {
        std::vector<std::string> files;
        if (entry->drag == context) files.swap(entry->drag_files);
        entry->drag = nullptr;
        entry->drag_files.clear();
        // Copied: the handler may touch the windows.
        std::string label = entry->label;
        if (!files.empty()) entry->platform->files_dropped(label, files);
    }

    // The engine's menu is a browser's: going back, reloading, opening a
    // link in this window or a new one. The application's pages keep only
    // what a desktop notes program offers: the editing entries (spelling
    // included) on text, and on a link, opening it in the desktop's
    // browser and copying it.
    static bool kept_in_menu(WebKitContextMenuAction action) {
        switch (action) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
                return true;
            default:
                return false;
        }
    }

    static gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                 gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        // Only outside addresses: a link between the application's own
        // pages (a note in the sidebar) is nothing to open or copy.
        const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
        if (link && !g_str_has_prefix(link, "http://") && !g_str_has_prefix(link, "https://") &&
            !g_str_has_prefix(link, "mailto:")) {
            link = nullptr;
        }
        GList* items = g_list_copy(webkit_context_menu_get_items(menu));
        bool copies_link = false;
        for (GList* i = items; i; i = i->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
            if (webkit_context_menu_item_is_separator(item)) continue;
            WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
            // Put back first, under the name the rest of the program gives it.
            if (action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD) copies_link = true;
            if (action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD || !kept_in_menu(action)) {
                webkit_context_menu_remove(menu, item);
            }
        }
        g_list_free(items);
        if (copies_link && link) {
            webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
            webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                                  WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copy Link"));
        }
        // Outside addresses open in the desktop's browser, never in this window.
        if (link) {
            GSimpleAction* open = g_simple_action_new("open-link-outside", nullptr);
            struct Target {
                GtkPlatform* platform;
                std::string uri;
            };
            g_signal_connect_data(open, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer target) {
                                      auto* t = static_cast<Target*>(target);
                                      if (auto opened = t->platform->open_uri(t->uri); !opened) {
                                          g_warning("cannot open %s: %s", t->uri.c_str(), opened.error().c_str());
                                      }
                                  }),
                                  new Target{entry->platform, link},
                                  [](gpointer target, GClosure*) { delete static_cast<Target*>(target); }, GConnectFlags(0));
            webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(open), "Open Link", nullptr));
            g_object_unref(open);
        }
        // Separators left at either end, or next to each other, go too.
        GList* left = g_list_copy(webkit_context_menu_get_items(menu));
        bool after_entry = false;
        WebKitContextMenuItem* pending_separator = nullptr;
        for (GList* i = left; i; i = i->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
            if (!webkit_context_menu_item_is_separator(item)) {
                after_entry = true;
                pending_separator = nullptr;
                continue;
            }
            if (!after_entry || pending_separator) {
                webkit_context_menu_remove(menu, item);
            } else {
                pending_separator = item;
            }
        }
        if (pending_separator) webkit_context_menu_remove(menu, pending_separator);
        g_list_free(left);
        // Nothing left (the sidebar, a button): no menu at all.
        return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
    }

    static gboolean web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        // Handled once the engine has told every page of the process: pages
        // can share one, and closing a view while the engine is still going
        // through them ends the whole program.
        GtkPlatform* platform = entry->platform;
        platform->post_to_main([platform, label = entry->label] { platform->page_crashed(label); });
        return FALSE;
    }

    static bool shell_key(GtkPlatform::WindowEntry* entry, GdkEventKey* event) {
        GdkModifierType held = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
        if (!(held & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK))) return false;
        const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
        if (!name) return false;
        KeyCombo combo{.ctrl = (held & GDK_CONTROL_MASK) != 0,
                       .alt = (held & GDK_MOD1_MASK) != 0,
                       .shift = (held & GDK_SHIFT_MASK) != 0,
                       .super = (held & GDK_SUPER_MASK) != 0,
                       .keysym = name};
        // The label is copied: the handler may destroy the window and its entry.
        std::string label = entry->label;
        return entry->platform->window_key_pressed(label, combo);
    }

    static void window_destroyed(GtkWidget* window, gpointer data) {
        auto* entry = static_cast<GtkPlatform::WindowEntry*>(data);
        if (GdkWindow* x_window = gtk_widget_get_window(window)) gdk_window_remove_filter(x_window, window_x_event, entry);
        entry->platform->forget_window(entry);
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* platform = static_cast<GtkPlatform*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, platform->setup_.app_name.c_str());
        SemanticVersion version = parse_semantic_version(platform->setup_.app_version).value_or(SemanticVersion{});
        webkit_application_info_set_version(info, version.major, version.minor, version.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), platform);
    }

    // The driver gets the main window's view: the program's own windows are
    // what the tests exercise. On a busy machine the driver can ask before
    // the OpenGL driver has answered, when no window exists yet: the answer
    // is waited for here (at most its time limit), which makes the windows.
    // Only a test driver's session comes here; the program's own start never
    // waits.
    static WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer data) {
        auto* platform = static_cast<GtkPlatform*>(data);
        platform->settle_drawing_now();
        if (auto* entry = platform->find("main")) return entry->view;
        return platform->windows_.empty() ? nullptr : platform->windows_.begin()->second->view;
    }
};

GtkPlatform::GtkPlatform() {
    // The path the program was started from, resolved once: the file there
    // may later be replaced by an update, and a restart must start that one.
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) executable_.assign(exe, static_cast<std::size_t>(n));
    // Before any thread exists: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // No graphics device: OpenGL can only be drawn by the processor, and
    // the views will draw without compositing. Told so before its context
    // exists (and before any thread could read the environment), the engine
    // sets up no OpenGL of its own in this process either, which costs a
    // quarter of a second of the start on a software driver.
    if (!has_graphics_device("/dev")) {
        software_known_ = true;
        if (!std::getenv(compositing_off_variable)) {
            setenv(compositing_off_variable, "1", 0);
            compositing_switched_off_ = true;
        }
    }
    shutdown_ = g_cancellable_new();
}

GtkPlatform::~GtkPlatform() {
    stop_background_work_impl();
    g_cancellable_cancel(shutdown_);
    for (GtkNativeDialog* dialog : open_dialogs_) {
        // Unanswered: an answer now would reach a shell that is gone.
        g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_ID, g_signal_lookup("response", GTK_TYPE_NATIVE_DIALOG),
                                             0, nullptr, nullptr, nullptr);
        gtk_native_dialog_destroy(dialog);
        g_object_unref(dialog);
    }
    for (auto& [label, entry] : windows_) {
        if (GdkWindow* x_window = gtk_widget_get_window(entry->window)) {
            gdk_window_remove_filter(x_window, GtkCallbacks::window_x_event, entry.get());
        }
        g_signal_handlers_disconnect_by_data(entry->window, entry.get());
        g_signal_handlers_disconnect_by_data(entry->view, entry.get());
    }
    if (context_) g_object_unref(context_);
    g_object_unref(shutdown_);
}

Result<InstanceRole> GtkPlatform::acquire_single_instance_impl(const std::string& app_id,
                                                               SecondLaunchHandler on_second) {
    return instance_.acquire(app_id, std::move(on_second));
}

void GtkPlatform::release_single_instance_impl() { instance_.release(); }

void GtkPlatform::add_page_script_impl(std::string source) { page_scripts_.push_back(std::move(source)); }

void GtkPlatform::set_asset_handler_impl(AssetHandler handler) {
    asset_handler_ = std::make_shared<AssetHandler>(std::move(handler));
}

void GtkPlatform::set_message_handler_impl(MessageHandler handler) { message_handler_ = std::move(handler); }

Result<void> GtkPlatform::open_display_impl(const WebSetup& setup) {
    setup_ = setup;
    // The windows' class (WM_CLASS, and the app id on Wayland) is the
    // launcher entry's name, so docks group the windows under its icon.
    std::string app_id = setup.app_id.empty() ? std::string("quorin") : setup.app_id;
    g_set_prgname(app_id.c_str());
    gdk_set_program_class(app_id.c_str());
    g_set_application_name(setup.app_name.c_str());
    // Without a graphics card, composited drawing goes through OpenGL drawn
    // by the processor: each frame of a long page costs more than drawing
    // it directly. A view must be made knowing it (one switched while shown
    // no longer takes the mouse wheel), so the windows wait for the driver's
    // answer, asked on a thread of its own from here on. A driver that has
    // not answered in time leaves compositing on. Without a graphics device
    // the answer is known already.
    if (software_known_) {
        settle_drawing(true);
    } else {
        start_renderer_check();
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return fail("cannot open the display: DISPLAY is not set");
        return fail(std::string("cannot open the display ") + display);
    }

    // Global shortcuts are grabs on the X11 root window.
    if (shortcuts_.start(gdk_display_get_default())) {
        int first_event = 0, first_error = 0;
        if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), "XInputExtension", &xinput_opcode_,
                             &first_event, &first_error)) {
            xinput_opcode_ = -1;
        }
    }

    if (!setup.default_icon_rgba.empty()) {
        int size = setup.default_icon_size;
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(setup.default_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size,
                                                   size, size * 4, nullptr, nullptr);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

    WebKitWebsiteDataManager* data =
        setup.data_directory.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", setup.data_directory.c_str(),
                                              "base-cache-directory", setup.cache_directory.c_str(), nullptr);
    // The memory bounds can only be given as the context is made: they go to
    // each web process as it starts.
    WebKitMemoryPressureSettings* memory = nullptr;
    if (setup.memory.limit_mb > 0) {
        memory = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(memory, setup.memory.limit_mb);
        webkit_memory_pressure_settings_set_conservative_threshold(memory, setup.memory.conservative);
        webkit_memory_pressure_settings_set_strict_threshold(memory, setup.memory.strict);
        webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
        webkit_memory_pressure_settings_set_poll_interval(memory, setup.memory.poll_seconds);
    }
    if (memory) {
        context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                   "memory-pressure-settings", memory, nullptr));
        webkit_memory_pressure_settings_free(memory);
    } else {
        context_ = webkit_web_context_new_with_website_data_manager(data);
    }
    g_object_unref(data);
    // A small cache rather than none: with none (the viewer's model) a
    // preloaded font is dropped and fetched again only when the first layout
    // needs it, and that layout looks the whole fallback list up in
    // fontconfig meanwhile, about 200 ms of the page's thread before the
    // sign-in form is painted.
    if (setup.small_resource_cache) webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    // Before the first load: the web processes start sandboxed or never.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);

    if (!asset_handler_) asset_handler_ = std::make_shared<AssetHandler>();
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(
        context_, scheme.c_str(), serve_scheme_request, new AssetService{asset_handler_, asset_gate_},
        [](gpointer d) { delete static_cast<AssetService*>(d); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (setup.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(GtkCallbacks::automation_started), this);
    }
    return {};
}

int GtkPlatform::run_loop_impl() {
    if (!quitting_) {
        looping_ = true;
        gtk_main();
        looping_ = false;
    }
    return exit_code_;
}

void GtkPlatform::when_display_ready_impl(std::function<void()> task) {
    if (drawing_settled_) {
        post_to_main_impl(std::move(task));
    } else {
        waiting_for_display_.push_back(std::move(task));
    }
}

void GtkPlatform::start_renderer_check() {
    renderer_deadline_ = std::chrono::steady_clock::now() + renderer_wait_limit;
    run_in_background_impl([this, stopping = stopping_, answer = renderer_answer_] {
        std::optional<std::string> renderer = read_gl_renderer();
        bool software = renderer && is_software_gl_renderer(*renderer);
        {
            std::lock_guard lock(answer->mutex);
            answer->software = software;
        }
        answer->given.notify_all();
        post_to_main_impl([this, stopping, software] {
            if (!stopping->load()) settle_drawing(software);
        });
    });
    run_after_impl(renderer_wait_limit, [this, stopping = stopping_] {
        if (!stopping->load()) settle_drawing(false);
    });
}

void GtkPlatform::settle_drawing(bool software) {
    if (drawing_settled_) return;
    drawing_settled_ = true;
    software_rendering_ = software;
    std::vector<std::function<void()>> waiting;
    waiting.swap(waiting_for_display_);
    for (auto& task : waiting) task();
}

void GtkPlatform::settle_drawing_now() {
    if (drawing_settled_) return;
    std::optional<bool> software;
    {
        std::unique_lock lock(renderer_answer_->mutex);
        renderer_answer_->given.wait_until(lock, renderer_deadline_, [this] { return renderer_answer_->software.has_value(); });
        software = renderer_answer_->software;
    }
    settle_drawing(software.value_or(false));
}

void GtkPlatform::post_to_main_impl(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkPlatform::quit_impl(int exit_code) {
    exit_code_ = exit_code;
    if (quitting_) return;
    quitting_ = true;
    if (looping_) gtk_main_quit();
}

void GtkPlatform::run_after_impl(std::chrono::milliseconds delay, std::function<void()> task) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<void> GtkPlatform::create_window_impl(const WindowRecord& record, const std::string& url) {
    if (!context_) return fail("the display is not open");
    auto entry = std::make_unique<WindowEntry>();
    entry->platform = this;
    entry->label = record.label;

    // The bridge: the message handler exists in the shell's own script
    // world alone, where only the shell's scripts run, in the top frame
    // alone. A handler of the page's world would be every frame's too
    // (another origin's, a sandboxed one's, the PDF viewer's), and the
    // answer could not tell them apart: no frame gets one. The page's code
    // reaches it through a relay that answers only its own top window
    // (bridgeWorld.js, bridgePage.js).
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_top_frame_script(content, linked_script(quorin_bridge_page_js, quorin_bridge_page_js_end), nullptr);
    add_top_frame_script(content, linked_script(quorin_bridge_world_js, quorin_bridge_world_js_end), bridge_world);
    // The facilities' scripts talk to the handler themselves.
    for (const std::string& source : page_scripts_) add_top_frame_script(content, source, bridge_world);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorin", bridge_world);
    g_signal_connect(content, "script-message-with-reply-received::quorin",
                     G_CALLBACK(GtkCallbacks::message_received), entry.get());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (record.user_agent) webkit_settings_set_user_agent(settings, record.user_agent->c_str());
    if (software_rendering_) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    // A related view shares its web process (and the context); its own
    // content manager keeps its messages apart from the other page's.
    const WindowEntry* host = record.web_process_of ? find(*record.web_process_of) : nullptr;
    entry->view = host && host->view
                      ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", host->view,
                                                     "user-content-manager", content, "settings", settings,
                                                     "is-controlled-by-automation", setup_.automation ? TRUE : FALSE,
                                                     nullptr))
                      : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                     "user-content-manager", content, "settings", settings,
                                                     "is-controlled-by-automation", setup_.automation ? TRUE : FALSE,
                                                     nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(GtkCallbacks::decide_policy), entry.get());
    g_signal_connect(entry->view, "close", G_CALLBACK(GtkCallbacks::view_close), entry.get());
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(GtkCallbacks::load_changed), entry.get());
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(GtkCallbacks::web_process_terminated),
                     entry.get());
    g_signal_connect(entry->view, "context-menu", G_CALLBACK(GtkCallbacks::context_menu), entry.get());
    g_signal_connect(entry->view, "drag-data-received", G_CALLBACK(GtkCallbacks::drag_data_received), entry.get());
    quiet_tooltips_after_press(entry->view);
    g_object_set_data(G_OBJECT(entry->view), GtkCallbacks::entry_key, entry.get());
    static const bool drop_hooked [[maybe_unused]] = [] {
        g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, GtkCallbacks::drop_hook, nullptr,
                                   nullptr);
        return true;
    }();

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry->window = GTK_WIDGET(window);
    gtk_window_set_title(window, record.title.c_str());
    gtk_window_set_default_size(window, record.width, record.height);
    GdkGeometry limits{};
    int hints = 0;
    if (record.min_width || record.min_height) {
        limits.min_width = record.min_width.value_or(0);
        limits.min_height = record.min_height.value_or(0);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (record.max_width || record.max_height) {
        limits.max_width = record.max_width.value_or(G_MAXINT);
        limits.max_height = record.max_height.value_or(G_MAXINT);
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(window, record.resizable);
    gtk_window_set_deletable(window, record.closable);
    gtk_window_set_decorated(window, record.decorations);
    gtk_window_set_keep_above(window, record.always_on_top);
    gtk_window_set_keep_below(window, record.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, record.skip_taskbar);
    gtk_window_set_focus_on_map(window, record.focus);
    gtk_window_set_accept_focus(window, record.focusable);
    // Window managers offer no minimize or maximize button on dialogs.
    if (!record.minimizable || !record.maximizable) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    if (record.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (record.x && record.y) {
        gtk_window_move(window, *record.x, *record.y);
    }
    if (record.maximized) gtk_window_maximize(window);
    if (record.fullscreen) gtk_window_fullscreen(window);

    if (record.background_color) paint_background(window, entry->view, *record.background_color);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    g_signal_connect(window, "delete-event", G_CALLBACK(GtkCallbacks::window_delete), entry.get());
    g_signal_connect(window, "destroy", G_CALLBACK(GtkCallbacks::window_destroyed), entry.get());
    g_signal_connect(window, "key-press-event", G_CALLBACK(GtkCallbacks::window_key_press), entry.get());
    g_signal_connect(window, "key-release-event", G_CALLBACK(GtkCallbacks::window_key_release), entry.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(GtkCallbacks::window_focus_in), entry.get());
    gtk_widget_show(GTK_WIDGET(entry->view));
    webkit_web_view_load_uri(entry->view, url.c_str());
    if (record.visible) {
        gtk_widget_show(GTK_WIDGET(window));
    } else {
        // Made ahead of time: showing it later only maps it. The view holds
        // the focus already, so showing does not move it to the page's first
        // field (the page has put it where typing belongs).
        gtk_window_set_focus(window, GTK_WIDGET(entry->view));
        gtk_widget_realize(GTK_WIDGET(window));
    }
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) {
        gdk_window_add_filter(gtk_widget_get_window(GTK_WIDGET(window)), GtkCallbacks::window_x_event, entry.get());
    }

    windows_.emplace(record.label, std::move(entry));
    return {};
}

GtkPlatform::WindowEntry* GtkPlatform::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkPlatform::dialog_parent() const {
    GtkWindow* parent = nullptr;
    for (const auto& [label, entry] : windows_) {
        if (!gtk_widget_get_visible(entry->window)) continue;
        if (!parent || gtk_window_is_active(GTK_WINDOW(entry->window))) parent = GTK_WINDOW(entry->window);
    }
    return parent;
}

void GtkPlatform::forget_window(WindowEntry* entry) {
    auto it = windows_.find(entry->label);
    if (it == windows_.end() || it->second.get() != entry) return;
    // The process goes on without windows: the tray, the shortcut and a
    // second launch bring them back, and only an exit ends it.
    std::string label = entry->label;
    if (frozen_for_ == label) {
        frozen_for_.clear();
        shortcuts_.thaw();
    }
    windows_.erase(it);
    window_gone(label);
}

void GtkPlatform::keyboard_reached(std::string_view label) {
    if (frozen_for_ != label) return;
    frozen_for_.clear();
    shortcuts_.thaw();
}

bool GtkPlatform::has_window_impl(std::string_view label) const { return find(label) != nullptr; }

Result<void> GtkPlatform::window_op_impl(std::string_view label, WindowOp op) {
    GtkWindow* window = GTK_WINDOW(find(label)->window);
    switch (op) {
        case WindowOp::Show: gtk_widget_show(GTK_WIDGET(window)); break;
        case WindowOp::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
        // Inside a shortcut's press, its time: window managers give the
        // focus to a window that the user's own key asked for.
        case WindowOp::Focus:
            if (std::uint32_t time = shortcuts_.press_time()) {
                gtk_window_present_with_time(window, time);
            } else {
                gtk_window_present(window);
            }
            break;
        case WindowOp::Unminimize: gtk_window_deiconify(window); break;
        // The close handler has had its say: the window goes.
        case WindowOp::Close: gtk_widget_destroy(GTK_WIDGET(window)); break;
        case WindowOp::Reload: webkit_web_view_reload(find(label)->view); break;
    }
    return {};
}

Result<void> GtkPlatform::evaluate_script_impl(std::string_view label, const std::string& script) {
    webkit_web_view_evaluate_javascript(find(label)->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

void GtkPlatform::hold_keys_impl(std::string_view label) {
    WindowEntry* entry = find(label);
    entry->holding_keys = true;
    // Keys typed after the shortcut wait in the X server until this window
    // has the focus; one that has it already takes them at once.
    if (!gtk_window_is_active(GTK_WINDOW(entry->window)) && shortcuts_.keep_frozen(focus_wait_limit_ms)) {
        frozen_for_ = entry->label;
    }
}

void GtkPlatform::release_keys_impl(std::string_view label) {
    WindowEntry* entry = find(label);
    if (!entry->holding_keys) return;
    entry->holding_keys = false;
    std::vector<GdkEvent*> held;
    held.swap(entry->held_keys);
    std::string name(label);
    // As if they arrived now, in order: through the window to the view.
    entry->replaying_keys = true;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (find(name) == entry) gtk_main_do_event(held[i]);
        gdk_event_free(held[i]);
    }
    if (find(name) == entry) entry->replaying_keys = false;
}

Result<void> GtkPlatform::open_uri_impl(std::string_view uri) {
    GError* error = nullptr;
    g_autoptr(GAppLaunchContext) launch = g_app_launch_context_new();
    if (compositing_switched_off_) g_app_launch_context_unsetenv(launch, compositing_off_variable);
    if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), launch, &error)) {
        return fail(take_error(error, "no application opens " + std::string(uri)));
    }
    return {};
}

Result<void> GtkPlatform::spawn_impl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The switch this process gave its own engine is not the child's: a
    // program started from here decides for itself.
    g_auto(GStrv) env = g_get_environ();
    if (compositing_switched_off_) env = g_environ_unsetenv(env, compositing_off_variable);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        return fail("cannot start " + args.front() + ": " + take_error(error, "the system refused"));
    }
    return {};
}

std::string GtkPlatform::executable_path_impl() const { return executable_; }

Result<void> GtkPlatform::replace_executable_impl(const std::string& path, std::span<const std::uint8_t> contents) {
    return replace_file_atomically(path, contents);
}

void GtkPlatform::http_get_impl(const std::string& url, HttpHandlers handlers) {
    run_in_background_impl([url, user_agent = setup_.app_name + "/" + setup_.app_version,
                            handlers = std::move(handlers), stopping = stopping_]() mutable {
        run_http_get(url, user_agent, std::move(handlers), *stopping);
    });
}

// Owned threads, not detached ones: each is joined before the platform
// goes, so none can post into a shell that is gone.
void GtkPlatform::run_in_background_impl(std::function<void()> work) {
    std::lock_guard lock(threads_mutex_);
    if (stopping_->load()) return;
    // Finished ones are joined as new ones start, so they do not pile up.
    std::erase_if(threads_, [](BackgroundThread& t) {
        if (!t.done->load()) return false;
        t.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([work = std::move(work), done] {
                            work();
                            done->store(true);
                        }),
                        done});
}

void GtkPlatform::stop_background_work_impl() {
    stopping_->store(true);
    asset_gate_->close();
    std::vector<BackgroundThread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        threads.swap(threads_);
    }
    for (BackgroundThread& t : threads) t.thread.join();
}

}  // namespace quorin
