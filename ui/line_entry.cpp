// Line and number entry: a one-line text editor in a field of the top window, number
// entry that insists on a valid number ("Invalid number."), a message box that waits
// for a key, and delete_chars, the string routine the editor trims with.
#include "ui/line_entry.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gfx/kit.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

// The message box formats into this many bytes: at most 99 characters and the NUL.
constexpr int MESSAGE_BUFFER_SIZE = 100;

// Leaves the run's leave key at Esc for the life of one entry or message, so that a
// run asked to end cancels it; the caller's key comes back afterwards.
struct LeaveWithEsc {
    KeyCode previous;
    LeaveWithEsc() : previous(set_leave_key(KEY_ESC)) {}
    ~LeaveWithEsc() { set_leave_key(previous); }
    LeaveWithEsc(const LeaveWithEsc&) = delete;
    LeaveWithEsc& operator=(const LeaveWithEsc&) = delete;
};

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void draw_char(char c)
{
    const char one[2] = {c, '\0'};
    draw_text(one);
}

void draw_blanks(int count)
{
    for (int i = 0; i < count; ++i)
        draw_text(" ");
}

// Draws text[from] up to the end, one character at a time (the kit takes strings of
// limited length; a field may be longer).
void draw_tail(const char* text, int from)
{
    for (int i = from; text[i] != '\0'; ++i)
        draw_char(text[i]);
}

// Removes text[position], moving the rest one place left and drawing it from the
// text position on, then blanks the cell the last character left.
void remove_and_redraw(char* text, int position, int length)
{
    std::memmove(text + position, text + position + 1, size_t(length - position));
    draw_tail(text, position);
    draw_blanks(1);
}

// Shows "Invalid number." over everything and waits for a key. When the window
// cannot be opened nothing is drawn and nothing is waited for.
void answer_invalid_number()
{
    if (!open_window(PLACE_MIDDLE, 0, 0, 15, 1, 1))
        return;
    text_at(1, 1, 0, TEXT_STYLE_ERROR, "Invalid number.");
    KeyCode any = NO_KEY;
    read_key(any, KEY_WAIT);
    close_window(1);
}

// The number the text spells: leading white space, an optional sign, then decimal
// digits up to the first other character; no digits give 0. Read wide and held at
// a bound far outside 16 bits, so that no input wraps into range.
int32_t parse_number(const char* text)
{
    constexpr int32_t BOUND = 1000000;
    while (is_white_space(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > BOUND)
            value = BOUND;
    }
    return negative ? -value : value;
}

int16_t number_field_width(int16_t maximum)
{
    if (maximum < 10)
        return 1;
    if (maximum < 100)
        return 2;
    if (maximum < 1000)
        return 3;
    if (maximum < 10000)
        return 4;
    return 5;
}

} // namespace

void delete_chars(char* text, uint16_t position, uint16_t count)
{
    const size_t length = std::strlen(text);
    if (position >= length)
        return;
    // The sum is taken wide: a count that would wrap 16 bits still cuts the text.
    const size_t end = size_t(position) + size_t(count);
    if (end < length)
        std::memmove(text + position, text + end, length - end + 1);
    else
        text[position] = '\0';
}

void edit_line(int16_t column, int16_t row, int16_t max_length, char* text, KeyCode& key)
{
    LeaveWithEsc leave;
    if (max_length < 0)
        max_length = 0;
    // text_at takes a signed byte as its width; a wider field is padded that far.
    const int8_t draw_width = int8_t(max_length > INT8_MAX ? INT8_MAX : max_length);

    key = NO_KEY;
    int position = 0;
    bool first_key = true;

    // The buffer holds max_length + 1 bytes: the text is cut before anything reads
    // further than that.
    if (strnlen(text, size_t(max_length) + 1) > size_t(max_length))
        text[max_length] = '\0';
    text_at(column, row, draw_width, TEXT_STYLE_HIGHLIGHT, text);
    int length = int(std::strlen(text));

    bool place_cursor = true;
    bool done = false;
    while (!done) {
        if (place_cursor) {
            // An underline on the bottom pixel row of the cell at the position.
            define_text_cursor(1, 8, 1);
            move_to_cell(int16_t(column + position), row);
        }
        KeyCode k = NO_KEY;
        read_key(k, KEY_POLL);
        set_text_color(1, 15);

        if (k == KEY_BACKSPACE) {
            if (position > 0) {
                --position;
                move_to_cell(int16_t(column + position), row);
                remove_and_redraw(text, position, length);
                --length;
            }
        } else if (k == 127) {
            if (position < length) {
                remove_and_redraw(text, position, length);
                --length;
            }
        } else if ((k >= KEY_F1 && k <= KEY_ALT_F10) || k == KEY_ENTER || k == KEY_UP ||
                   k == KEY_DOWN || k == KEY_ESC) {
            key = k;
            done = true;
        } else if (k >= 32 && k <= 126) {
            if (first_key) {
                draw_blanks(length < max_length ? length : max_length);
                move_to_cell(column, row);
                text[0] = '\0';
                length = 0;
            }
            if (length < max_length) {
                std::memmove(text + position + 1, text + position, size_t(length - position + 1));
                text[position] = char(k);
                ++length;
                draw_tail(text, position);
                ++position;
            }
        } else if (k == KEY_RIGHT) {
            if (position < length) {
                draw_char(text[position]);
                ++position;
            } else {
                key = KEY_RIGHT;
                done = true;
            }
        } else if (k == KEY_LEFT) {
            if (position > 0) {
                --position;
            } else {
                key = KEY_LEFT;
                done = true;
            }
        } else if (k == KEY_HOME) {
            position = 0;
        } else if (k == KEY_END) {
            position = length;
        } else if (k == KEY_CTRL_RIGHT) {
            move_to_cell(column, row);
            std::memmove(text, text + position, size_t(length - position + 1));
            draw_tail(text, 0);
            draw_blanks(position);
            length -= position;
            position = 0;
        } else if (k == KEY_CTRL_LEFT) {
            draw_blanks(length - position + 1);
            text[position] = '\0';
            length = position;
        }

        place_cursor = k != NO_KEY;
        if (k != NO_KEY)
            first_key = false;
    }

    define_text_cursor(0, 0, 0);
    move_to_cell(column, row);
    while (is_white_space(text[0]))
        delete_chars(text, 0, 1);
    for (size_t n = std::strlen(text); n > 0 && is_white_space(text[n - 1]); n = std::strlen(text))
        delete_chars(text, uint16_t(n - 1), 1);
    text_at(column, row, draw_width, TEXT_STYLE_VALUE, text);
}

void enter_number(int16_t column, int16_t row, int16_t& value, int16_t maximum, KeyCode& key)
{
    LeaveWithEsc leave;
    const int16_t width = number_field_width(maximum);
    // After a number too large for 16 bits the typed text is offered again as it
    // stands, since the value cannot hold it.
    bool offer_value = true;
    for (;;) {
        if (offer_value)
            std::snprintf(number_buffer, sizeof number_buffer, "%d", int(value));
        edit_line(column, row, width, number_buffer, key);
        if (number_buffer[0] == 'T' || number_buffer[0] == 't')
            number_buffer[0] = '-';
        if (std::strcmp(number_buffer, "0") == 0) {
            value = 0;
            return;
        }
        if (key == KEY_ESC || key == KEY_ALT_F8)
            return;
        const int32_t number = parse_number(number_buffer);
        const bool fits = number >= INT16_MIN && number <= INT16_MAX;
        offer_value = fits;
        if (fits) {
            value = int16_t(number);
            if (number != 0 && number <= maximum)
                return;
        }
        answer_invalid_number();
    }
}

void show_message(const char* format, ...)
{
    LeaveWithEsc leave;
    // vsnprintf stops at the buffer's end: a longer message is cut to 99 characters.
    char message[MESSAGE_BUFFER_SIZE] = "";
    if (format == nullptr)
        format = "";
    va_list values;
    va_start(values, format);
    const int written = std::vsnprintf(message, sizeof message, format, values);
    va_end(values);
    if (written < 0)
        message[0] = '\0';

    if (!open_window(PLACE_MIDDLE, 0, 0, int16_t(std::strlen(message)), 1, 1))
        return;
    text_at(1, 1, 0, TEXT_STYLE_ERROR, message);
    KeyCode any = NO_KEY;
    read_key(any, KEY_WAIT);
    close_window(1);
}
