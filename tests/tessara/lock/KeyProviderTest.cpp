/*
 * Checks how a password becomes key material and how the provider that delivers it is found. Text
 * passes from a delegate or an input stream into a provider, which hands it out as a key buffer or
 * a derived key text; failures arrive as exceptions whose codes are compared as plain numbers. The
 * registry is static and holds one provider per type, so tests that register a delegate rely on
 * its destruction to empty the slot again. The last test sends prompts to one delegate from
 * several threads.
 */
#include "LockTestDelegates.h"

#include "tessara/lock/KeyProviderRegistryImp.h"
#include "tessara/lock/SecurityException.h"
#include "tessara/lock/ZVSha1.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The size is tested first, so that data() is not used for an empty buffer.
std::vector<uint8_t> bufferBytes(const KeyBuffer& buffer) {
    return buffer.getSize() == 0
               ? std::vector<uint8_t>()
               : std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.getSize());
}

std::vector<uint8_t> sha1Of(const std::string& text) {
    std::vector<uint8_t> digest(kZVSha1DigestSize);
    zvSha1(text.data(), text.size(), digest.data());
    return digest;
}

// Gives 0 when the action returns normally. Exceptions of other types are not caught and fail the
// test.
int32_t codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ZVUtilException& error) {
        return error.getCode();
    }
    return 0;
}

} // namespace

// Goldens from sha1sum over the password followed by each type's text.
TEST(LockKeyText, DerivesTheTypesDigestAsUppercaseHex) {
    EXPECT_EQ(zvDeriveKeyText("secret", 1), "E0C83644A63180F4D738526B454E14E0E406553A");
    EXPECT_EQ(zvDeriveKeyText("secret", 0), "5F0B0DB5E5B579351FCD1ED1FBD862FB3459B7A1");
    // A type without a text of its own falls back to that of type 0.
    EXPECT_EQ(zvDeriveKeyText("secret", 7), zvDeriveKeyText("secret", 0));
    // An empty password still gives a full digest here, because the type's text is hashed too: 20
    // bytes, two digits each.
    const std::string text = zvDeriveKeyText("", 1);
    ASSERT_EQ(text.size(), 40u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(LockKeyText, GenericProviderDerivesOnlyAStoredText) {
    KeyProviderGeneric empty;
    // The old content shows that a provider without a stored text clears the output instead of
    // leaving it alone.
    std::string text = "left over";
    empty.getKeyText(text, kKeyPurposeUnlock);
    EXPECT_EQ(text, "");
    EXPECT_EQ(empty.getType(), 0);
    EXPECT_EQ(empty.getFailureMessageId(), "key is valid but doesn't match image's lock");

    KeyProviderGeneric generic("secret", 0);
    generic.getKeyText(text, kKeyPurposeUnlock);
    EXPECT_EQ(text, "5F0B0DB5E5B579351FCD1ED1FBD862FB3459B7A1");
    // The plain provider's key buffer is its key text's bytes.
    KeyBuffer buffer;
    generic.getKeyBuffer(buffer, "ignored", kKeyPurposeUnlock);
    EXPECT_EQ(bufferBytes(buffer), std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(codeOf([&] { generic.reportWrongKey(); }), 4012);
}

TEST(LockKeyText, PasswordBufferIsTheSha1OfThePasswordWhateverTheType) {
    TessaraSimplePasswordDelegate delegate("secret");
    KeyProvider& provider = *delegate.getKeyProvider().get();
    KeyBuffer buffer;
    provider.getKeyBuffer(buffer, "name", kKeyPurposeUnlock);
    EXPECT_EQ(bufferBytes(buffer), sha1Of("secret"));
    std::string text;
    provider.getKeyText(text, kKeyPurposeUnlock);
    EXPECT_EQ(text, "E0C83644A63180F4D738526B454E14E0E406553A");
    EXPECT_EQ(provider.getType(), 1);
    EXPECT_EQ(provider.getFailureMessageId(), "ZV_MSG_StatusSecExceptKeyProviderPasswordFail");

    // With an empty password the provider hands out nothing at all, unlike zvDeriveKeyText, which
    // would still return 40 digits. The buffer held 20 bytes from the calls above, so it must be
    // emptied too.
    TessaraSimplePasswordDelegate none("");
    none.getKeyProvider()->getKeyBuffer(buffer, "name", kKeyPurposeUnlock);
    EXPECT_EQ(buffer.getSize(), 0u);
    none.getKeyProvider()->getKeyText(text, kKeyPurposeUnlock);
    EXPECT_EQ(text, "");
}

TEST(LockKeyText, StreamProviderPromptsAndRefusesBadLines) {
    // A null password stands for the line of 99 letters, and rows with a nonzero code do not
    // compare the password.
    struct Case {
        int32_t purpose;
        std::string input;
        const char* prompt;
        int32_t code;
        const char* password;
    };
    // The limit is 99 characters before the end of line: 99 are accepted and 100 give 4100, as
    // does a line that ends without a newline. Purpose 3 changes only the prompt; the line is
    // still read.
    const Case cases[] = {
        {2, "pw\n", "\nEnter password for scale 1 ", 0, "pw"},
        {3, "pw\n", "\nInternal Error", 0, "pw"},
        {2, "pw", "\nEnter password for scale 1 ", 4100, ""}, // no end of line
        {2, std::string(100, 'p').append(1, '\n'), "\nEnter password for scale 1 ", 4100, ""},
        {2, std::string(99, 'p').append(1, '\n'), "\nEnter password for scale 1 ", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::istringstream input(c.input);
        std::ostringstream output;
        KeyProviderPwdIStream provider(input, output);
        std::string password;
        EXPECT_EQ(codeOf([&] { provider.getPasswordTextFor(password, "scale 1", c.purpose); }),
                  c.code)
            << c.input.size();
        EXPECT_EQ(output.str(), c.prompt);
        if (c.code == 0) {
            EXPECT_EQ(password, c.password != nullptr ? c.password : std::string(99, 'p'));
        }
    }
    std::istringstream input;
    std::ostringstream output;
    KeyProviderPwdIStream provider(input, output);
    provider.reportWrongKey();
    EXPECT_EQ(output.str(), "Incorrect password\n");
}

TEST(LockRegistry, KeepsTheLastProviderOfATypeUntilItGoes) {
    EXPECT_TRUE(KeyProviderRegistryImp::getKeyProvider(42).empty());
    EXPECT_EQ(codeOf([] { KeyProviderRegistryImp::registerKeyProvider(KeyProviderHandle()); }),
              3001);
    {
        // Held by pointer so that it can be destroyed while the second delegate is still
        // registered.
        auto first = std::make_unique<TessaraSimplePasswordDelegate>("one");
        TessaraSimplePasswordDelegate second("two");
        first->registerKeyProvider();
        second.registerKeyProvider();
        EXPECT_EQ(KeyProviderRegistryImp::getKeyProvider(1).get(), second.getKeyProvider().get());
        // Both delegates are of type 1, and the second has replaced the first. Neither
        // unregistering nor destroying the first may empty the slot, which now belongs to the
        // second.
        KeyProviderRegistryImp::unregisterKeyProvider(first->getKeyProvider());
        first.reset();
        EXPECT_EQ(KeyProviderRegistryImp::getKeyProvider(1).get(), second.getKeyProvider().get());
    }
    // The second delegate went out of scope with its slot still filled, so its destruction must
    // have emptied it.
    EXPECT_TRUE(KeyProviderRegistryImp::getKeyProvider(1).empty());
}

TEST(LockDelegate, ProviderOutlivingItsDelegateHasNoPassword) {
    KeyProviderHandle kept;
    {
        TessaraSimplePasswordDelegate delegate("secret");
        // The handle keeps the provider alive after the delegate is gone. Asking for a key then
        // gives 4005, and a complaint must pass quietly.
        kept = delegate.getKeyProvider();
    }
    KeyBuffer buffer;
    EXPECT_EQ(codeOf([&] { kept->getKeyBuffer(buffer, "name", kKeyPurposeUnlock); }), 4005);
    EXPECT_NO_THROW(kept->reportWrongKey());
}

TEST(LockDelegate, FailingOrOverlongPasswordsBecomeStatuses) {
    CountingPasswordDelegate failing("", 9);
    KeyBuffer buffer;
    // The delegate's own status, 9, comes through unchanged as the exception's code.
    EXPECT_EQ(codeOf([&] { failing.getKeyProvider()->getKeyBuffer(buffer, "n", 2); }), 9);

    // The buffer holds 256 bytes including the terminator, so 255 characters are the most that
    // fit.
    const std::string longest(255, 'x');
    TessaraSimplePasswordDelegate fits(longest);
    fits.getKeyProvider()->getKeyBuffer(buffer, "n", 2);
    EXPECT_EQ(bufferBytes(buffer), sha1Of(longest));

    TessaraSimplePasswordDelegate tooLong(std::string(256, 'x'));
    EXPECT_EQ(tooLong.getPassword(), 4008);
    EXPECT_EQ(codeOf([&] { tooLong.getKeyProvider()->getKeyBuffer(buffer, "n", 2); }), 4008);
    // The refused password must not leave a part of itself in the buffer.
    EXPECT_EQ(tooLong.getPasswordBuffer()[0], '\0');
    EXPECT_EQ(tooLong.getPasswordBufferSize(), 256u);
}

// A subclass that fills the whole buffer without a terminator is read only
// up to the buffer's end.
TEST(LockDelegate, UnterminatedBufferIsCutAtItsEnd) {
    class FullBuffer final : public TessaraPasswordDelegate {
    public:
        int32_t getPassword() override {
            std::memset(getPasswordBuffer(), 'z', getPasswordBufferSize());
            return 0;
        }
        int32_t reportIncorrectPassword() override { return 1; }
    } delegate;
    KeyBuffer buffer;
    delegate.getKeyProvider()->getKeyBuffer(buffer, "n", 2);
    // All 256 bytes were set but only 255 are hashed: the last place is kept for the terminator.
    EXPECT_EQ(bufferBytes(buffer), sha1Of(std::string(255, 'z')));
}

TEST(LockDelegate, AnswersPromptsFromSeveralThreads) {
    CountingPasswordDelegate delegate("secret");
    delegate.registerKeyProvider();
    const auto expected = sha1Of("secret");
    // The threads only count mismatches, and the main thread asserts once they have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                KeyBuffer buffer;
                KeyProviderRegistryImp::getKeyProvider(1)->getKeyBuffer(buffer, "n", 2);
                if (bufferBytes(buffer) != expected) {
                    ++wrong;
                }
            }
        });
    }
    // The joins must come before the counters are read and before the locals that the threads
    // capture by reference go away.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Four threads of 200 calls: every request prompts again, because the provider keeps no
    // answer.
    EXPECT_EQ(delegate.prompts.load(), 800);
}
