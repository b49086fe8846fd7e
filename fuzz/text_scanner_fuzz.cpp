// Bytes from outside read by the text scanner the way a server reads a request: every
// operation, picked by a script at the front of the input, over the rest, with small or
// default limits and optionally a stream whose reads fail from some position on. Each
// result is checked against the bytes themselves: handed-out text is exactly the input
// at the scanner's position, never longer than its limit, and the position only moves
// forward. No input may crash, overrun, leak or loop for ever.
//
// Layout: mode byte, failure byte, script length, script, stream bytes.
//   mode bits 0-1 line limit (0, 7, 64, default), bits 2-3 text limit (0, 5, 300,
//   default), bit 4 reads fail from (failure byte * 3), bit 5 adds "_-" to the word set.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/source/collect/ftextscanner.h"
#include "frame/source/storage/fstream.h"
#include "fuzz/fuzzsupport.h"
#include "tests/support/failingstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// The input as a stream that can fail from a position on; a read from outside the input
// means the scanner seeked where it never should.
class TextScannerFuzzStream : public TestSupport::FailingStream {
public:
    using FailingStream::FailingStream;
    int64 readRaw(void* buffer, int64 count) override {
        if (!willFail() && !isPositionInside()) std::abort();
        return FailingStream::readRaw(buffer, count);
    }
};

class TextScannerFuzzScanner : public FTextScanner {
public:
    TextScannerFuzzScanner(FStream* stream, bool extraWordChars) : FTextScanner(stream) {
        if (extraWordChars) wordSet.assignChars("_-");
    }
};

void textScannerFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

// The handed-out text must be the input at `from`.
void textScannerFuzzCheckSlice(const std::string& input, int64 from, const std::string& text) {
    textScannerFuzzCheck(from >= 0 && from + static_cast<int64>(text.size()) <=
                                          static_cast<int64>(input.size()));
    textScannerFuzzCheck(input.compare(static_cast<std::size_t>(from), text.size(), text) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > FuzzSupport::kMaxInput) return 0;
    const std::uint8_t mode = data[0];
    const int64 failFrom = (mode & 0x10) ? int64{data[1]} * 3 : INT64_MAX;
    std::size_t scriptLength = data[2];
    if (scriptLength > size - 3) scriptLength = size - 3;
    const std::string script(reinterpret_cast<const char*>(data) + 3, scriptLength);
    const std::string input(reinterpret_cast<const char*>(data) + 3 + scriptLength,
                            size - 3 - scriptLength);

    static const int32 kLineLimits[] = {0, 7, 64, FTextScanner::kDefaultMaxLineLength};
    static const int32 kTextLimits[] = {0, 5, 300, FTextScanner::kDefaultMaxTextLength};
    static const char* const kTerminators[] = {"\r\n\r\n", "\r\n", "=", "ab"};

    TextScannerFuzzStream stream(input, failFrom);
    TextScannerFuzzScanner scanner(&stream, (mode & 0x20) != 0);
    const int32 maxLine = kLineLimits[mode & 3];
    const int32 maxText = kTextLimits[(mode >> 2) & 3];
    scanner.setMaxLineLength(maxLine);
    scanner.setMaxTextLength(maxText);

    Krelthorn::String text;
    Krelthorn::String key;
    Krelthorn::String value;
    int rewinds = 0;
    const std::size_t steps = script.empty() ? 0 : 2 * input.size() + 64;
    for (std::size_t step = 0; step < steps; ++step) {
        const auto op = static_cast<std::uint8_t>(script[step % script.size()]);
        const int arg = op >> 4;
        const int64 from = stream.currentIndex();
        switch (op & 15) {
            case 0:
            case 13:
            case 14:
            case 15:
                if (scanner.readLine(text)) {
                    const std::string line(text.getText());
                    textScannerFuzzCheck(line.size() <= static_cast<std::size_t>(maxLine));
                    textScannerFuzzCheck(line.find_first_of("\r\n") == std::string::npos);
                    textScannerFuzzCheckSlice(input, from, line);
                    const auto end = from + static_cast<int64>(line.size());
                    textScannerFuzzCheck(end < failFrom);  // a failed read never ends a line
                    if (end < static_cast<int64>(input.size()) &&
                        (input[end] == '\r' || input[end] == '\n'))
                        textScannerFuzzCheck(stream.currentIndex() == end + 1);
                } else {
                    textScannerFuzzCheck(text.length() == 0);
                }
                break;
            case 1:
            case 2:
                if (scanner.readToken(text, (op & 15) == 1)) {
                    const std::string token(text.getText());
                    textScannerFuzzCheck(!token.empty() &&
                                         token.size() <= static_cast<std::size_t>(maxLine));
                    for (char c : token)
                        textScannerFuzzCheck(!scanner.isBlank(c));
                    textScannerFuzzCheckSlice(input, from, token);
                    textScannerFuzzCheck(from + static_cast<int64>(token.size()) < failFrom);
                } else {
                    textScannerFuzzCheck(text.length() == 0);
                }
                break;
            case 3:
                if (scanner.readWord(text)) {
                    const std::string word(text.getText());
                    textScannerFuzzCheck(!word.empty() &&
                                         word.size() <= static_cast<std::size_t>(maxLine));
                    for (char c : word)
                        textScannerFuzzCheck(scanner.isWordChar(c));
                    textScannerFuzzCheckSlice(input, from, word);
                    textScannerFuzzCheck(from + static_cast<int64>(word.size()) < failFrom);
                } else {
                    textScannerFuzzCheck(text.length() == 0);
                }
                break;
            case 4: {
                const char* terminator = kTerminators[arg & 3];
                const std::string before(text.getText());
                if (scanner.readUntil(terminator, text)) {
                    const std::string all(text.getText());
                    textScannerFuzzCheck(all.compare(0, before.size(), before) == 0);
                    const std::string found = all.substr(before.size()) + terminator;
                    const std::size_t n = found.size() - std::strlen(terminator);
                    textScannerFuzzCheck(n <= static_cast<std::size_t>(maxText));
                    textScannerFuzzCheck(found.find(terminator) == n);  // the first occurrence
                    textScannerFuzzCheckSlice(input, from, found);
                    textScannerFuzzCheck(stream.currentIndex() ==
                                         from + static_cast<int64>(found.size()));
                } else {
                    textScannerFuzzCheck(before == text.getText());
                }
                // Keep the collected text short so that long runs stay fast.
                if (text.length() > 4096) text.assignChars(nullptr);
                break;
            }
            case 5: {
                const std::string before(text.getText());
                const int32 count = arg * 3;
                const int32 got = scanner.readCount(text, count);
                textScannerFuzzCheck(got >= 0 && got <= count);
                const std::string all(text.getText());
                textScannerFuzzCheck(all.size() == before.size() + static_cast<std::size_t>(got));
                textScannerFuzzCheckSlice(input, from, all.substr(before.size()));
                if (text.length() > 4096) text.assignChars(nullptr);
                break;
            }
            case 6:
                if (scanner.skipLine()) {
                    const int64 end = stream.currentIndex() - 1;
                    textScannerFuzzCheck(end >= from && end < static_cast<int64>(input.size()));
                    textScannerFuzzCheck(input[end] == '\r' || input[end] == '\n');
                }
                break;
            case 7:
                scanner.skipBlanks();
                textScannerFuzzCheck(!scanner.isBlank(scanner.getCurrent()));
                break;
            case 8: {
                const char c = scanner.getCurrent();
                textScannerFuzzCheck(scanner.accept(c) == (c != 0));
                break;
            }
            case 9: {
                const char c = static_cast<char>('a' + arg);
                const char was = scanner.getCurrent();
                textScannerFuzzCheck(scanner.accept(c) == (was == c));
                break;
            }
            case 10: {
                const bool split = splitKeyValue(text, key, value);
                const std::string whole(text.getText());
                if (split)
                    textScannerFuzzCheck(std::string(key.getText()) + "=" + value.getText() ==
                                         whole);
                else
                    textScannerFuzzCheck(whole == key.getText() && value.length() == 0);
                break;
            }
            case 11:
                if (rewinds < 2) {
                    ++rewinds;
                    scanner.rewind();
                    textScannerFuzzCheck(stream.currentIndex() == 0 || scanner.getCurrent() == 0);
                }
                break;
            case 12: {
                const char c = static_cast<char>(arg * 16 + (op & 15));
                textScannerFuzzCheck(!scanner.isBlank(0) && !scanner.isWordChar(0));
                textScannerFuzzCheck(!(scanner.isBlank(c) && scanner.isWordChar(c)));
                break;
            }
        }
        // Only a rewind moves back.
        if ((op & 15) != 11) textScannerFuzzCheck(stream.currentIndex() >= from);
        if (scanner.getCurrent() == 0 && rewinds >= 2) break;
    }
    return 0;
}
