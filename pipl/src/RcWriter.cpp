#include "msv_pipl/RcWriter.h"

#include "msv_pipl/Builder.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace msv::pipl {

namespace {

constexpr std::size_t kWordsPerLine = 8;

}  // namespace

std::string formatRc(std::span<const uint8_t> bytes, std::string_view deliverable) {
    if (bytes.empty() || bytes.size() % 2 != 0) {
        throw std::invalid_argument("property list of " + std::to_string(bytes.size()) +
                                    " bytes cannot be written as 16-bit words");
    }
    // LANGUAGE takes the primary and sub-language: 9, 1 is 0x0409, US English.
    const unsigned primary = kResourceLanguage & 0x3FFu;
    const unsigned sub = kResourceLanguage >> 10;
    std::string out;
    out += "// Property list of " + std::string(deliverable) + ", " + std::to_string(bytes.size()) +
           " bytes. Generated at build time from its description; do not edit.\n";
    out += "LANGUAGE " + std::to_string(primary) + ", " + std::to_string(sub) + "\n";
    out += std::to_string(kResourceId) + " PIPL\n";
    out += "BEGIN\n";
    const std::size_t words = bytes.size() / 2;
    for (std::size_t i = 0; i < words; ++i) {
        if (i % kWordsPerLine == 0) {
            out += "    ";
        }
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", unsigned(bytes[2 * i]) | unsigned(bytes[2 * i + 1]) << 8);
        out += word;
        if (i + 1 < words) {
            out += (i % kWordsPerLine == kWordsPerLine - 1) ? ",\n" : ", ";
        }
    }
    out += "\nEND\n";
    return out;
}

int runRcTool(int argc, char **argv, std::span<const uint8_t> bytes, std::string_view deliverable) {
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "pipl_rc") << " <output.rc>\n";
        return 2;
    }
    try {
        const std::string text = formatRc(bytes, deliverable);
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) {
            std::cerr << argv[1] << ": cannot write the resource script\n";
            return 1;
        }
    } catch (const std::exception &e) {
        std::cerr << deliverable << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace msv::pipl
