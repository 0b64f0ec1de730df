// Every window of the program opened under the German locale and read as a user
// reads it: each label, button, title, tooltip, combo-box item, column title, frame
// label and menu item must be a German text of the catalogue. What is left English,
// or is in no catalogue at all, is listed with its widget and window.
#include <glade/glade.h>
#include <glib/gi18n.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AdvancedDialog.h"
#include "GuiHelpers.h"
#include "GuiTestSupport.h"
#include "HistoryWindow.h"
#include "KxGladeInit.h"
#include "MainWindowLanguage.h"
#include "OptionsDialog.h"
#include "QuarantineWindow.h"
#include "SystemPaths.h"
#include "TestSupport.h"
#include "update/Updater.h"

using namespace std::chrono_literals;

namespace {

// What a label shows of a text of the catalogue: markup and mnemonic underscores
// gone ("__" is one underscore shown).
std::string Shown(const std::string& text) {
  std::string plain = text;
  if (text.find('<') != std::string::npos) {
    gchar* stripped = nullptr;
    if (pango_parse_markup(text.c_str(), -1, 0, nullptr, &stripped, nullptr, nullptr)) plain = stripped;
    g_free(stripped);
  }
  std::string shown;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == '_' && i + 1 < plain.size()) ++i;
    else if (plain[i] == '_') continue;
    shown += plain[i];
  }
  return shown;
}

// The German catalogue as the program reads it: the built .mo file's pairs.
class Catalogue {
 public:
  explicit Catalogue(const std::string& mo) {
    auto word = [&mo](std::size_t at) -> std::uint32_t {
      std::uint32_t value = 0;
      if (at + 4 <= mo.size()) std::memcpy(&value, mo.data() + at, 4);
      return value;
    };
    if (word(0) != 0x950412deu) return;  // the project builds little-endian catalogues only
    const std::uint32_t count = word(8), ids = word(12), strs = word(16);
    auto string_at = [&](std::uint32_t table, std::uint32_t i) {
      const std::uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
      return offset + length <= mo.size() ? mo.substr(offset, length) : std::string();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string id = string_at(ids, i);
      if (id.empty()) continue;  // the header
      // A context comes before the text, ended by EOT; plural forms are NUL-separated.
      if (const auto eot = id.find('\004'); eot != std::string::npos) id.erase(0, eot + 1);
      const std::string str = string_at(strs, i);
      std::vector<std::string> id_forms = Split(id, '\0'), str_forms = Split(str, '\0');
      // A combo box's items are one text, an item a line: each line is a text shown.
      if (id.find('\n') != std::string::npos && id_forms.size() == 1 && str_forms.size() == 1) {
        const std::vector<std::string> id_lines = Split(id, '\n'), str_lines = Split(str, '\n');
        if (id_lines.size() == str_lines.size())
          for (std::size_t line = 0; line < id_lines.size(); ++line) english_[id_lines[line]].insert(str_lines[line]);
        german_.insert(str_lines.begin(), str_lines.end());
      }
      for (const std::string& form : str_forms) {
        german_.insert(form);
        german_.insert(Shown(form));
        // A text with values put in ("%u Dateien …") reads as its pattern.
        // One with no words of its own ("%s: %s") would let any text through.
        if (form.find('%') != std::string::npos && IsWords(std::regex_replace(form, Conversion(), "")))
          german_patterns_.push_back(Pattern(form));
      }
      for (const std::string& form : id_forms) {
        english_[form].insert(str_forms.begin(), str_forms.end());
        english_[Shown(form)].insert(str_forms.begin(), str_forms.end());
      }
    }
    size_ = count;
  }

  std::size_t size() const { return size_; }

  // Why the shown text fails; empty when it is German (or not a word at all).
  std::string Fault(const std::string& text) const {
    if (!IsWords(text) || text == "Korvex Scanner" || german_.count(text) != 0) return {};
    for (const std::regex& pattern : german_patterns_)
      if (std::regex_match(text, pattern)) return {};
    const auto english = english_.find(text);
    if (english == english_.end()) return "not in the catalogue";
    return "shown in English (German: \"" + *english->second.begin() + "\")";
  }

 private:
  static std::vector<std::string> Split(const std::string& forms, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t end; (end = forms.find(separator, from)) != std::string::npos; from = end + 1)
      parts.push_back(forms.substr(from, end - from));
    parts.push_back(forms.substr(from));
    return parts;
  }

  // Texts with no letter (numbers, punctuation), paths, addresses and links are no
  // words to translate.
  static bool IsWords(const std::string& text) {
    if (text.empty() || text[0] == '/' || text.rfind("~/", 0) == 0) return false;
    if (text.find(' ') == std::string::npos &&
        (text.find("://") != std::string::npos || text.find('@') != std::string::npos))
      return false;
    for (const gchar* at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at))
      if (g_unichar_isalpha(g_utf8_get_char(at))) return true;
    return false;
  }

  // A printf format as a pattern: each conversion stands for any text.
  static const std::regex& Conversion() {
    static const std::regex conversion("%[-+ #0']*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z|j|t)?[diouxXeEfgGcsp]");
    return conversion;
  }

  static std::regex Pattern(const std::string& format) {
    const std::regex& conversion = Conversion();
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    std::string pattern;
    std::sregex_iterator at(format.begin(), format.end(), conversion), end;
    std::size_t from = 0;
    for (; at != end; ++at) {
      pattern += std::regex_replace(format.substr(from, at->position() - from), special, "\\$&");
      pattern += ".*";
      from = at->position() + at->length();
    }
    pattern += std::regex_replace(format.substr(from), special, "\\$&");
    return std::regex(pattern);
  }

  std::set<std::string> german_;
  std::vector<std::regex> german_patterns_;
  std::map<std::string, std::set<std::string>> english_;
  std::size_t size_ = 0;
};

// The texts a user reads in one window, each with the widget that shows it.
class WindowReader {
 public:
  explicit WindowReader(std::string window) : window_(std::move(window)) {}

  // Reads `widget` and all it holds, menus and notebook tabs included. Widgets the
  // toolkit builds and translates itself (stock items, the file chooser's own
  // panes) are left to its own catalogue.
  void Read(GtkWidget* widget, const std::string& owner = "") {
    const std::string name = Name(widget, owner);
    if (gchar* tip = gtk_widget_get_tooltip_text(widget)) {
      Add(name + " (tooltip)", tip);
      g_free(tip);
    }
    if (GTK_IS_WINDOW(widget) && gtk_window_get_title(GTK_WINDOW(widget)) != nullptr)
      Add(name + " (title)", gtk_window_get_title(GTK_WINDOW(widget)));
    if (GTK_IS_LABEL(widget)) Add(name, gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_BUTTON(widget) && gtk_button_get_use_stock(GTK_BUTTON(widget))) return;
    if (GTK_IS_IMAGE_MENU_ITEM(widget) && IsStockItem(GTK_IMAGE_MENU_ITEM(widget))) return;
    if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return;
    if (GTK_IS_TOOL_BUTTON(widget)) {
      GtkToolButton* tool = GTK_TOOL_BUTTON(widget);
      if (GtkWidget* label = gtk_tool_button_get_label_widget(tool)) Read(label, name);
      else if (const gchar* text = gtk_tool_button_get_label(tool)) Add(name + " (label)", text);
      return;
    }
    if (GTK_IS_MENU_ITEM(widget))
      if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) Read(menu, name);
    if (GTK_IS_NOTEBOOK(widget)) {
      GtkNotebook* notebook = GTK_NOTEBOOK(widget);
      for (int page = 0; page < gtk_notebook_get_n_pages(notebook); ++page)
        if (GtkWidget* tab = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page)))
          Read(tab, name);
    }
    // The choices of a combo box entry are values to edit (program commands), as an
    // entry's text is.
    if (GTK_IS_COMBO_BOX(widget) && !GTK_IS_COMBO_BOX_ENTRY(widget)) ReadItems(name, gtk_combo_box_get_model(GTK_COMBO_BOX(widget)));
    if (GTK_IS_TREE_VIEW(widget)) {
      GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(widget));
      for (GList* at = columns; at != nullptr; at = at->next) {
        GtkTreeViewColumn* column = GTK_TREE_VIEW_COLUMN(at->data);
        if (GtkWidget* header = gtk_tree_view_column_get_widget(column)) Read(header, name);
        else if (const gchar* title = gtk_tree_view_column_get_title(column)) Add(name + " (column)", title);
      }
      g_list_free(columns);
    }
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* at = children; at != nullptr; at = at->next) Read(GTK_WIDGET(at->data), name);
      g_list_free(children);
    }
  }

  // Each offending text once: "window: widget: "text" (why)".
  void Check(const Catalogue& catalogue, std::set<std::string>& faults) const {
    for (const auto& [widget, text] : shown_)
      if (const std::string fault = catalogue.Fault(text); !fault.empty())
        faults.insert(window_ + ": " + widget + ": \"" + text + "\" " + fault);
  }

  std::size_t Count() const { return shown_.size(); }

 private:
  // A widget by its name in the description; one the toolkit made inside it by its
  // type, under its owner's name.
  static std::string Name(GtkWidget* widget, const std::string& owner) {
    if (const char* name = glade_get_widget_name(widget)) return name;
    return (owner.empty() ? "" : owner + "/") + G_OBJECT_TYPE_NAME(widget);
  }

  // A stock menu item: one with use-stock set, or (as libglade builds one) whose
  // label is the label of the stock item its image shows.
  static bool IsStockItem(GtkImageMenuItem* item) {
    if (gtk_image_menu_item_get_use_stock(item)) return true;
    GtkWidget* image = gtk_image_menu_item_get_image(item);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (image == nullptr || !GTK_IS_IMAGE(image) || label == nullptr || !GTK_IS_LABEL(label) ||
        gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_STOCK)
      return false;
    gchar* stock_id = nullptr;
    gtk_image_get_stock(GTK_IMAGE(image), &stock_id, nullptr);
    GtkStockItem stock;
    return stock_id != nullptr && gtk_stock_lookup(stock_id, &stock) &&
           std::string(gtk_label_get_label(GTK_LABEL(label))) == stock.label;
  }

  void ReadItems(const std::string& name, GtkTreeModel* model) {
    if (model == nullptr || gtk_tree_model_get_n_columns(model) < 1 ||
        gtk_tree_model_get_column_type(model, 0) != G_TYPE_STRING)
      return;
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &row, 0, &text, -1);
      if (text != nullptr) Add(name + " (item)", text);
      g_free(text);
    }
  }

  void Add(const std::string& widget, const std::string& text) { shown_.insert({widget, text}); }

  std::string window_;
  std::set<std::pair<std::string, std::string>> shown_;
};

// Reads a window once for each page of each of its notebooks, since a page may set
// its texts when it comes to the front.
void ReadEveryPage(WindowReader& reader, GtkWidget* window, const std::vector<const char*>& notebooks) {
  reader.Read(window);
  for (const char* name : notebooks) {
    GladeXML* xml = glade_get_widget_tree(window);
    GtkWidget* notebook = xml != nullptr ? glade_xml_get_widget(xml, name) : nullptr;
    ASSERT_NE(notebook, nullptr) << name;
    for (int page = 0; page < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++page) {
      gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
      kxtest::RunMainLoopUntil([] { return false; }, 50ms);
      reader.Read(window);
    }
  }
}

// Every top-level widget of a description, loaded as the program loads it.
void ReadDescription(std::vector<WindowReader>& readers, const char* file) {
  KxGladeInit glade;
  glade.Open(DataFile(file).c_str(), nullptr);
  ASSERT_NE(glade.xml, nullptr) << file;
  std::vector<GtkWidget*> tops;
  GList* widgets = glade_xml_get_widget_prefix(glade.xml, "");
  for (GList* at = widgets; at != nullptr; at = at->next)
    if (gtk_widget_get_parent(GTK_WIDGET(at->data)) == nullptr) tops.push_back(GTK_WIDGET(at->data));
  g_list_free(widgets);
  for (GtkWidget* widget : tops) {
    readers.emplace_back(std::string(file) + " " + glade_get_widget_name(widget));
    readers.back().Read(widget);
  }
  for (GtkWidget* widget : tops) gtk_widget_destroy(widget);
  g_object_unref(glade.xml);
}

class GermanWindows : public kxtest::MainWindowLanguage {
 protected:
  void TearDown() override {
    if (GladeXML* xml = AdvancedDialogXml()) gtk_widget_destroy(glade_xml_get_widget(xml, "Advanced"));
    if (GtkWidget* options = OptionsDialogWindow()) gtk_widget_destroy(options);
  }

  // Opens the program's windows through its own handlers and reads them.
  void ReadProgramWindows() {
    GtkWidget* main_window = Widget("KorvexScannerMainWindow");
    ASSERT_NE(main_window, nullptr);
    readers_.emplace_back("main window");
    ASSERT_NO_FATAL_FAILURE(ReadEveryPage(readers_.back(), main_window, {"MainTabs"}));

    on_OptionButton_clicked(nullptr, nullptr);
    ASSERT_NE(OptionsDialogWindow(), nullptr);
    readers_.emplace_back("Options dialog");
    ASSERT_NO_FATAL_FAILURE(ReadEveryPage(readers_.back(), OptionsDialogWindow(), {"NoteBookOptions"}));

    gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(OptionsDialogXml(), "AdvancedOptionsButton")));
    ASSERT_NE(AdvancedDialogXml(), nullptr);
    readers_.emplace_back("Advanced dialog");
    ASSERT_NO_FATAL_FAILURE(ReadEveryPage(readers_.back(), glade_xml_get_widget(AdvancedDialogXml(), "Advanced"),
                                          {"NoteBookAdvanced"}));
    gtk_widget_destroy(glade_xml_get_widget(AdvancedDialogXml(), "Advanced"));
    gtk_widget_destroy(OptionsDialogWindow());

    // The updater window while an update runs; Stop ends it.
    kxtest::WriteFile(kx::UpdaterProgram, "#!/bin/sh\nexec sleep 60\n");
    ASSERT_EQ(chmod(kx::UpdaterProgram, 0755), 0);
    on_UpdateButton_clicked(nullptr, nullptr);
    ASSERT_NE(UpdaterWndow, nullptr);
    readers_.emplace_back("updater window");
    readers_.back().Read(UpdaterWndow);
    on_StopUpdaterButton_clicked(nullptr, nullptr);
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return !UpdateRunning(); }, 20s)) << "the update did not end";

    // The quarantine and the history, as Scan menu and toolbar open them.
    on_QuarantineButton_clicked(Widget("QuarantineButton"), nullptr);
    on_HistoryItem_activate(Widget("HistoryItem"), nullptr);
    for (const char* name : {"QuarantineWindow", "HistoryWindow"}) {
      GtkWidget* window = kxtest::TopLevelNamed(name);
      ASSERT_NE(window, nullptr) << name;
      readers_.emplace_back(name);
      readers_.back().Read(window);
      gtk_widget_destroy(window);
    }

    // The file choosers with the titles the program gives them.
    for (const bool save : {false, true}) {
      readers_.emplace_back(save ? "save chooser" : "open chooser");
      WindowReader& reader = readers_.back();
      kxtest::ChooserScript script([&reader](GtkWidget* dialog) {
        reader.Read(dialog);
        return kxtest::PressCancel(dialog);
      });
      kxtest::WithChooserScript(script, [save] {
        return save ? SaveFile(g_get_home_dir(), _("Save the settings as"))
                    : OpenFile(g_get_home_dir(), _("Send a file for analysis"));
      });
    }

    // And every description as it stands, for the windows opened only by an event
    // a test cannot stage (a mail program that took the file) or modally.
    for (const char* file : {"KorvexScannerMainWindow.glade", "OptionsDialog.glade", "Advanced.glade",
                             "Updater.glade", "Dir.glade", "SendFile.glade", "TextDialog.glade",
                             "FileChooserDialog.glade", "SaveFileChooserDialog.glade"})
      ASSERT_NO_FATAL_FAILURE(ReadDescription(readers_, file));
  }

  std::vector<WindowReader> readers_;
};

TEST_F(GermanWindows, EveryTextOfEveryWindowIsGerman) {
  const Catalogue catalogue(kxtest::ReadFile(KX_DE_CATALOGUE));
  ASSERT_GT(catalogue.size(), 100u) << KX_DE_CATALOGUE;
  Start("de");
  ASSERT_NO_FATAL_FAILURE(ReadProgramWindows());

  std::set<std::string> faults;
  std::size_t read = 0;
  for (const WindowReader& reader : readers_) {
    EXPECT_GT(reader.Count(), 0u) << "nothing read in a window";
    reader.Check(catalogue, faults);
    read += reader.Count();
  }
  EXPECT_GT(read, 300u);
  std::string list;
  for (const std::string& fault : faults) list += "\n  " + fault;
  EXPECT_TRUE(faults.empty()) << faults.size() << " texts of " << read << " are not German:" << list;
}

// The reader itself: an English text, a text of no catalogue, a German text, a
// stock button and a text that is no word, in one window.
TEST(GermanWindowReader, TellsEnglishAndUnknownTextsFromGermanOnesAndLeavesStockItemsToTheToolkit) {
  ASSERT_TRUE(kxtest::InitToolkit());
  const Catalogue catalogue(kxtest::ReadFile(KX_DE_CATALOGUE));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Prüfung");
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* english = gtk_label_new_with_mnemonic("Scan su_bdirectories");
  GtkWidget* unknown = gtk_button_new_with_label("Frobnicate the widgets");
  gtk_widget_set_tooltip_text(unknown, "Check the chosen targets, or stop the running check");
  GtkWidget* german = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(german), "<b>Ergebnisse</b>");
  GtkWidget* combo = gtk_combo_box_new_text();
  gtk_combo_box_append_text(GTK_COMBO_BOX(combo), "Start");
  gtk_combo_box_append_text(GTK_COMBO_BOX(combo), "1.0 / 2 %");
  gtk_combo_box_append_text(GTK_COMBO_BOX(combo), "Melden");  // a line of the actions' items
  // A menu with a stock item as libglade builds one (the stock label and image, no
  // use-stock), and an item of our own that only shows a stock image.
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = gtk_menu_item_new_with_mnemonic("_Datei");
  GtkWidget* menu = gtk_menu_new();
  GtkStockItem quit;
  ASSERT_TRUE(gtk_stock_lookup(GTK_STOCK_QUIT, &quit));
  GtkWidget* stock = gtk_image_menu_item_new_with_mnemonic(quit.label);
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(stock), gtk_image_new_from_stock(GTK_STOCK_QUIT, GTK_ICON_SIZE_MENU));
  GtkWidget* own = gtk_image_menu_item_new_with_mnemonic("Show _log");
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(own), gtk_image_new_from_stock(GTK_STOCK_FILE, GTK_ICON_SIZE_MENU));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), stock);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), own);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
  for (GtkWidget* child : {english, unknown, german, gtk_button_new_from_stock(GTK_STOCK_SAVE), combo, bar})
    gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);

  WindowReader reader("test window");
  reader.Read(window);
  std::set<std::string> faults;
  reader.Check(catalogue, faults);
  gtk_widget_destroy(window);
  EXPECT_EQ(faults, (std::set<std::string>{
                        "test window: GtkWindow/GtkVBox/GtkButton/GtkLabel: \"Frobnicate the widgets\" not in the "
                        "catalogue",
                        "test window: GtkWindow/GtkVBox/GtkButton (tooltip): \"Check the chosen targets, or stop "
                        "the running check\" shown in English (German: \"Die gewählten Ziele prüfen oder die "
                        "laufende Prüfung anhalten\")",
                        "test window: GtkWindow/GtkVBox/GtkComboBox (item): \"Start\" shown in English (German: "
                        "\"Starten\")",
                        "test window: GtkWindow/GtkVBox/GtkMenuBar/GtkMenuItem/GtkMenu/GtkImageMenuItem/"
                        "GtkAccelLabel: \"Show log\" shown in English (German: \"Pro_tokoll anzeigen\")",
                        "test window: GtkWindow/GtkVBox/GtkLabel: \"Scan subdirectories\" shown in English (German: "
                        "\"_Unterordner prüfen\")",
                    }));
}

}  // namespace
