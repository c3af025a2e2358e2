// Fill patterns for web pages: a style sheet with a class .fill-N a pattern, its
// background a data-URI PNG repeated, enlarged `scale` times and kept sharp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One pattern's number and its 16 x 16 PNG.
struct CssPattern {
    int number;
    std::vector<uint8_t> png;
};

// `library` names the sheet in its opening comment.
std::string css_classes_export(const std::vector<CssPattern>& patterns, const std::string& library,
                               int scale);

// Standard base64 (RFC 4648), with padding.
std::string base64_encoded(const std::vector<uint8_t>& bytes);
