/* Finds a top-level window by its title and, when asked, closes it the way a window manager's close
 * button does (a WM_DELETE_WINDOW request), so the stand-alone application can be checked under Xvfb
 * without a window manager.
 *
 *   x11_window atoms         makes the window-manager atoms exist, as a window manager would
 *   x11_window find  TITLE   exit 0 when a window with that title exists
 *   x11_window close TITLE   exit 0 when the close request was sent
 *
 * JUCE only looks up WM_DELETE_WINDOW and friends (it does not create them) when it starts, and a bare
 * Xvfb has none of them until a window manager asks; "atoms" must therefore run before the application.
 * JUCE also reads a window's WM_STATE (is it minimised?): the application ignores the error a missing atom
 * gives, but a test program, without JUCE's error handlers, would stop at it.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int propertyIs(Display* display, Window window, Atom property, const char* title)
{
    Atom type;
    int format, match = 0;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != NULL)
    {
        match = format == 8 && count == strlen(title) && memcmp(data, title, count) == 0;
        XFree(data);
    }
    return match;
}

/* JUCE stores the title as UTF-8 text, which XFetchName does not read, so both names are read raw. */
static int hasTitle(Display* display, Window window, const char* title)
{
    return propertyIs(display, window, XA_WM_NAME, title) ||
           propertyIs(display, window, XInternAtom(display, "_NET_WM_NAME", False), title);
}

static Window findWindow(Display* display, Window parent, const char* title)
{
    if (hasTitle(display, parent, title))
        return parent;

    Window root, parentOut, *children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &parentOut, &children, &count))
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow(display, children[i], title);
        if (children != NULL)
            XFree(children);
    }
    return found;
}

int main(int argc, char** argv)
{
    const int atomsOnly = argc == 2 && strcmp(argv[1], "atoms") == 0;
    if (!atomsOnly && (argc != 3 || (strcmp(argv[1], "find") != 0 && strcmp(argv[1], "close") != 0)))
    {
        fprintf(stderr, "usage: %s atoms | find TITLE | close TITLE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    if (atomsOnly)
    {
        const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE"};
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
            XInternAtom(display, names[i], False);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }

    Window window = findWindow(display, DefaultRootWindow(display), argv[2]);
    int result = window != 0 ? 0 : 1;

    if (window != 0 && strcmp(argv[1], "close") == 0)
    {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        result = XSendEvent(display, window, False, NoEventMask, &event) ? 0 : 1;
        XFlush(display);
    }

    XCloseDisplay(display);
    return result;
}
