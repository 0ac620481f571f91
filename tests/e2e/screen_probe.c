/* Reads pixels of the X screen for the end-to-end test, so that it can check what a person would see
 * (a colour where a panel or cable should be, ink where a text should be) without an image library.
 *
 *   screen_probe pixel  X Y                      prints the pixel as RRGGBB
 *   screen_probe colour X Y W H RRGGBB TOLERANCE prints the share (0..1) of pixels within TOLERANCE of
 *                                                the colour on each of red, green and blue
 *   screen_probe ink    X Y W H                  prints the share of pixels whose brightness differs by
 *                                                more than 48 from the area's most common brightness
 *   screen_probe find   X Y W H RRGGBB TOLERANCE prints "X Y" of the first such pixel, row by row;
 *                                                exit 1 when there is none
 *   screen_probe bar    X Y W H RRGGBB TOLERANCE N
 *                                                like find, but the pixel must start a run of exactly N
 *                                                such pixels downwards (a thin coloured bar's top-left)
 *   screen_probe spans  rows|cols X Y W H GAP    prints "FROM TO" (screen coordinates, TO exclusive) for each
 *                                                band of rows or columns that holds ink (as for ink), bands
 *                                                less than GAP apart joined: the lines of a menu, the words
 *                                                on a row of buttons
 *
 * Coordinates are screen coordinates; the area is clipped to the screen.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct
{
    int r, g, b;
} Rgb;

static Rgb pixelAt(XImage* image, int x, int y)
{
    unsigned long p = XGetPixel(image, x, y);
    Rgb c = {(int) ((p >> 16) & 0xff), (int) ((p >> 8) & 0xff), (int) (p & 0xff)};
    return c;
}

static int near(Rgb a, Rgb b, int tolerance)
{
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

static int brightness(Rgb c)
{
    return (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
}

/* Ink is what stands out from an area's most common brightness: text on a panel, a cable on the rack. */
static int modeBrightness(XImage* image, int w, int h)
{
    long histogram[256] = {0};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            ++histogram[brightness(pixelAt(image, i, j))];
    int mode = 0;
    for (int v = 1; v < 256; ++v)
        if (histogram[v] > histogram[mode])
            mode = v;
    return mode;
}

static int isInked(XImage* image, int i, int j, int mode)
{
    return abs(brightness(pixelAt(image, i, j)) - mode) > 48;
}

static Rgb parseColour(const char* text)
{
    unsigned long v = strtoul(text, NULL, 16);
    Rgb c = {(int) ((v >> 16) & 0xff), (int) ((v >> 8) & 0xff), (int) (v & 0xff)};
    return c;
}

static int usage(const char* name)
{
    fprintf(stderr,
            "usage: %s pixel X Y | colour X Y W H RRGGBB TOL | ink X Y W H | find X Y W H RRGGBB TOL\n"
            "       | bar X Y W H RRGGBB TOL N | spans rows|cols X Y W H GAP\n",
            name);
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage(argv[0]);
    const char* command = argv[1];
    int byColumns = 0;
    if (strcmp(command, "spans") == 0)
    {
        if (argc != 8 || (strcmp(argv[2], "rows") != 0 && strcmp(argv[2], "cols") != 0))
            return usage(argv[0]);
        byColumns = strcmp(argv[2], "cols") == 0;
        ++argv;
        --argc;
    }
    const int isPixel = strcmp(command, "pixel") == 0;
    const int isInk = strcmp(command, "ink") == 0;
    const int isColour = strcmp(command, "colour") == 0;
    const int isFind = strcmp(command, "find") == 0;
    const int isBar = strcmp(command, "bar") == 0;
    const int isSpans = strcmp(command, "spans") == 0;
    if (!(isPixel && argc == 4) && !(isInk && argc == 6) && !((isColour || isFind) && argc == 8) &&
        !(isBar && argc == 9) && !(isSpans && argc == 7))
        return usage(argv[0]);

    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));

    int x = atoi(argv[2]), y = atoi(argv[3]);
    int w = isPixel ? 1 : atoi(argv[4]);
    int h = isPixel ? 1 : atoi(argv[5]);
    if (x < 0)
    {
        w += x;
        x = 0;
    }
    if (y < 0)
    {
        h += y;
        y = 0;
    }
    if (x + w > screenWidth)
        w = screenWidth - x;
    if (y + h > screenHeight)
        h = screenHeight - y;
    if (w <= 0 || h <= 0)
    {
        fprintf(stderr, "area outside the screen\n");
        XCloseDisplay(display);
        return 2;
    }

    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
    if (image == NULL)
    {
        fprintf(stderr, "could not read the screen\n");
        XCloseDisplay(display);
        return 2;
    }

    int result = 0;
    if (isPixel)
    {
        Rgb c = pixelAt(image, 0, 0);
        printf("%02x%02x%02x\n", c.r, c.g, c.b);
    }
    else if (isInk)
    {
        const int mode = modeBrightness(image, w, h);
        long inked = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                inked += isInked(image, i, j, mode);
        printf("%.4f\n", (double) inked / ((double) w * h));
    }
    else if (isSpans)
    {
        const int mode = modeBrightness(image, w, h);
        const int gap = atoi(argv[6]);
        const int lines = byColumns ? w : h, across = byColumns ? h : w;
        int start = -1, lastInked = -1;
        for (int a = 0; a <= lines; ++a)
        {
            int inked = 0;
            for (int b = 0; a < lines && b < across && !inked; ++b)
                inked = byColumns ? isInked(image, a, b, mode) : isInked(image, b, a, mode);
            if (inked)
            {
                if (start < 0)
                    start = a;
                else if (a - lastInked > gap)
                {
                    printf("%d %d\n", (byColumns ? x : y) + start, (byColumns ? x : y) + lastInked + 1);
                    start = a;
                }
                lastInked = a;
            }
        }
        if (start >= 0)
            printf("%d %d\n", (byColumns ? x : y) + start, (byColumns ? x : y) + lastInked + 1);
    }
    else if (isBar)
    {
        const Rgb wanted = parseColour(argv[6]);
        const int tolerance = atoi(argv[7]);
        const int n = atoi(argv[8]);
        result = 1;
        for (int j = 0; j + n <= h && result; ++j)
            for (int i = 0; i < w; ++i)
            {
                int run = 0;
                while (j + run < h && near(pixelAt(image, i, j + run), wanted, tolerance))
                    ++run;
                const int above = j > 0 && near(pixelAt(image, i, j - 1), wanted, tolerance);
                if (run == n && !above)
                {
                    printf("%d %d\n", x + i, y + j);
                    result = 0;
                    break;
                }
            }
    }
    else
    {
        const Rgb wanted = parseColour(argv[6]);
        const int tolerance = atoi(argv[7]);
        long matching = 0;
        int found = 0;
        for (int j = 0; j < h && !(isFind && found); ++j)
            for (int i = 0; i < w; ++i)
                if (near(pixelAt(image, i, j), wanted, tolerance))
                {
                    ++matching;
                    if (isFind)
                    {
                        printf("%d %d\n", x + i, y + j);
                        found = 1;
                        break;
                    }
                }
        if (isColour)
            printf("%.4f\n", (double) matching / ((double) w * h));
        else
            result = found ? 0 : 1;
    }

    XDestroyImage(image);
    XCloseDisplay(display);
    return result;
}
