// Reads and writes that a signal interrupts (a handler installed without
// SA_RESTART, as a library might) go on where they stopped; and a number
// too long for any real file is read in bounded memory, with the result
// its limit documents.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "text_read.h"
#include "text_write.h"

namespace {

std::atomic<int> interruptions{0};

void count_interruption(int)
{
    ++interruptions;
}

// While it lives, SIGUSR1 is sent to the thread that made it every few
// milliseconds, to a handler without SA_RESTART.
struct interrupter {
    pthread_t target = pthread_self();
    std::atomic<bool> stop{false};
    struct sigaction old {};
    std::thread sender;

    interrupter()
    {
        struct sigaction sa {};
        sa.sa_handler = count_interruption;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGUSR1, &sa, &old);
        sender = std::thread([this] {
            while (!stop) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }

    ~interrupter()
    {
        stop = true;
        sender.join();
        sigaction(SIGUSR1, &old, nullptr);
    }
};

// A reader that waits on an empty pipe is interrupted again and again;
// the values come later, and every one of them is read.
TEST(interrupted, reader_goes_on)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string text = "0.5 -0.25 1e3 7 ";
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
    });
    std::FILE* f = fdopen(fds[0], "r");
    ASSERT_NE(f, nullptr);
    text_source src;
    open_text_source(src, f);
    float v[4] = {};
    bool all = true;
    {
        interrupter signals;
        interruptions = 0;
        for (float& x : v)
            all = scan_real(src, x) && all;
    }
    writer.join();
    EXPECT_GT(interruptions.load(), 0);
    EXPECT_TRUE(all);
    EXPECT_FALSE(text_read_failed(src));
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], -0.25f);
    EXPECT_EQ(v[2], 1000.0f);
    EXPECT_EQ(v[3], 7.0f);
    std::fclose(f);
}

// A writer that waits on a full pipe is interrupted again and again; its
// reader then gets every byte, once, in order.
TEST(interrupted, writer_goes_on)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string text;
    for (int i = 0; text.size() < 3 * WRITE_CHUNK; ++i)
        text += std::to_string(i) + (i % 8 == 7 ? "\n" : " ");
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            got.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
    });
    std::FILE* f = fdopen(fds[1], "w");
    ASSERT_NE(f, nullptr);
    bool written = false;
    {
        interrupter signals;
        interruptions = 0;
        text_writer w;
        start_text_writer(w, f);
        for (char c : text) {
            w.out.push_back(c);
            write_full_chunk(w);
        }
        written = finish_text_writer(w);
    }
    EXPECT_EQ(std::fclose(f), 0);
    reader.join();
    EXPECT_GT(interruptions.load(), 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

// Up to MAX_NUMBER_TOKEN bytes a number reads as fscanf reads it; one
// byte more does not convert, and nothing after it is read. From bytes in
// memory (piece 0) and from a stream in pieces, so that the number is
// whole in the window or runs past it.
TEST(long_numbers, convert_up_to_the_limit)
{
    const auto padded = [](std::size_t length) { return std::string(length - 3, '0') + "1.5 2 "; };
    const std::string at_limit = padded(MAX_NUMBER_TOKEN), over = padded(MAX_NUMBER_TOKEN + 1);
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1000}, TEXT_PIECE}) {
        SCOPED_TRACE(piece);
        for (const std::string* text : {&at_limit, &over}) {
            const bool fits = text == &at_limit;
            SCOPED_TRACE(fits ? "at the limit" : "one byte over");
            std::FILE* f = nullptr;
            text_source src;
            if (piece == 0) {
                open_text_bytes(src, text->data(), text->size());
            } else {
                f = fmemopen(const_cast<char*>(text->data()), text->size(), "r");
                ASSERT_NE(f, nullptr);
                open_text_source(src, f, piece);
            }
            float x = -1, y = -1;
            EXPECT_EQ(scan_real(src, x), fits);
            EXPECT_EQ(x, fits ? 1.5f : -1.0f) << "a value that does not convert is left as it was";
            EXPECT_EQ(scan_real(src, y), fits);
            EXPECT_EQ(y, fits ? 2.0f : -1.0f);
            EXPECT_FALSE(text_read_failed(src));
            if (f != nullptr) {
                EXPECT_LE(src.bytes.size(), piece + PLAIN_TOKEN_ROOM);
                std::fclose(f);
            }
        }
    }
}

}  // namespace
