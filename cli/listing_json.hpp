#pragma once

// fddir --json: the listing as one JSON document for scripts, an array with
// an object for each image, in the order given. Its text is UTF-8 whatever
// the locale: names in the disk's characters (katakana as U+FF61-U+FF9F), a
// byte with no character here as the text \xNN, as the table shows it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/program_entry.hpp"

// One image's object, built as the listing is read.
class json_listing {
  public:
    json_listing();
    ~json_listing();
    json_listing(const json_listing&) = delete;
    json_listing& operator=(const json_listing&) = delete;

    // An image that cannot be listed: its path and why (`cannot open`).
    void add_failed(std::string_view path, std::string_view error);
    // The image at path, opened; false where the table fails too: the image
    // cannot be read (then it has its error alone) or its first disk is read
    // by no layout.
    bool add_image(std::string_view path, image_input& image);

    // The document: the images added, in order, then a newline.
    std::string text() const;

  private:
    struct document;
    std::unique_ptr<document> document_;
};

// bytes as UTF-8 text for a person or a script: printable ASCII as it is, a
// backslash as \\, each katakana its character, every other byte as \xNN.
std::string utf8_shown(std::string_view bytes);

// A path as UTF-8 text: as it is where it is UTF-8; else each byte of no
// UTF-8 character as \xNN and each backslash as \\.
std::string utf8_path(std::string_view path);
