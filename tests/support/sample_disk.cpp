/*
 * Makes the image of a 2D disk with four files by handing the disk builder each file's name,
 * clusters and bytes. The contents are constants or come from a generator with a fixed starting
 * state, so each call gives the same image.
 */
#include "tests/support/sample_disk.hpp"

#include <cstdint>

#include "tests/support/disk_builder.hpp"

namespace test_disk {

namespace {

constexpr std::string_view STARS_BAS =
    "10 REM STARS - A SKY FULL OF THEM\r\n"
    "20 WIDTH 40,25:CLS\r\n"
    "30 FOR I=1 TO 60\r\n"
    "40 X=INT(RND(1)*40):Y=INT(RND(1)*24)\r\n"
    "50 LOCATE X,Y:PRINT \"*\";\r\n"
    "60 NEXT I\r\n"
    "70 LOCATE 0,24:PRINT \"PRESS ANY KEY\";\r\n"
    "80 A$=INKEY$:IF A$=\"\" THEN 80\r\n"
    "90 CLS:GOTO 30\r\n"
    "100 REM THE SKY NEVER FILLS: EACH PASS CLEARS IT FIRST\r\n"
    "110 REM STARS LAND ANYWHERE ON THE 40 BY 24 FIELD\r\n"
    "120 REM AND THE LAST LINE IS KEPT FOR THE PROMPT\r\n"
    "130 REM TRY WIDTH 80,25 FOR A WIDER SKY\r\n"
    "140 REM OR FOR I=1 TO 200 FOR A BRIGHTER ONE\r\n"
    "150 END\r\n";

constexpr std::string_view NOTES =
    "Disk notes\r\n"
    "HELLO.BAS  the first program, in ASCII form\r\n"
    "STARS.BAS  random stars, press a key for more\r\n"
    "ADVENT.DAT room table of the adventure, 20 sectors\r\n";

}  // namespace

std::string advent_dat() {
    // 19 whole sectors of 256 bytes and 100 bytes of a twentieth, 4964 in all.
    std::string data(19 * 256 + 100, '\0');
    std::uint32_t state = 0x2545F491;
    for (char& byte : data) {
        // The sum wraps at 32 bits, which unsigned arithmetic allows. The top byte is taken
        // because the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return data;
}

std::string sample_disk() {
    disk_builder disk(MEDIA_2D);
    // ADVENTDAT's chain goes back from 41 to 35, so its clusters are not in rising order.
    disk.file("HELLO BAS", {38}, HELLO_BAS, TEXT_PAD)
        .file("STARS BAS", {39}, STARS_BAS, TEXT_PAD)
        .file("ADVENTDAT", {40, 41, 35}, advent_dat())
        .file("NOTES    ", {34}, NOTES, TEXT_PAD);
    return disk.image();
}

}  // namespace test_disk
