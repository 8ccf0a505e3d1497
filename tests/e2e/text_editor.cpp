// A small text editor of the end-to-end tests' own, standing for "another program" on
// the desktop: a window titled "Zarvi Test Editor" holding a text, all of it selected at
// start, that copies like any GTK text box (Ctrl+C makes it the clipboard's owner).
// After every change it writes its whole text to the output file, for the tests to read.
//   zarvi_e2e_editor OUTPUT-FILE TEXT
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

namespace {

void save(GtkTextBuffer* buffer, gpointer data) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    // Written aside and renamed, so that a reader never sees half a text.
    g_file_set_contents(static_cast<const char*>(data), text, -1, nullptr);
    g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE TEXT\n", argv[0]);
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Zarvi Test Editor");
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 240);
    gtk_window_move(GTK_WINDOW(window), 40, 700);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(window), view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, argv[2], -1);
    save(buffer, argv[1]);
    g_signal_connect(buffer, "changed", G_CALLBACK(save), argv[1]);

    gtk_widget_show_all(window);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
