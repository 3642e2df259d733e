/*
 * Checks the project file format, and the functions that write, verify and open it, from raw bytes
 * up to files on disk. SavedProject builds one small graph and serialises it, and the tests
 * compare, damage or reload those bytes. They rely on a 31-byte header whose last four bytes, from
 * offset 27, hold the little-endian sum of the bytes from offset 31 on, followed by the graph's
 * chunk. The tests that restore a graph register the graph factory first, because the saved
 * sub-graph is made again through it.
 */
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "misc/Chunk.h"
#include "misc/utils.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testkit;

namespace
{
    using Bytes = std::vector<uint8_t>;

    Bytes bytesOf (const juce::MemoryOutputStream& out)
    {
        auto* p = static_cast<const uint8_t*> (out.getData());
        return Bytes (p, p + out.getDataSize());
    }

    // Puts the value together byte by byte, lowest first, so the result does not depend on the
    // byte order of the host. The caller makes sure that offset + 3 lies inside the vector, since
    // operator[] does not check.
    uint32_t readLittleEndian32 (const Bytes& b, size_t offset)
    {
        return (uint32_t) b[offset] | ((uint32_t) b[offset + 1] << 8) | ((uint32_t) b[offset + 2] << 16) | ((uint32_t) b[offset + 3] << 24);
    }

    // Works out the expected checksum separately from the code under test, as an unsigned sum that
    // wraps at 32 bits. The element type matters: 0xC3 adds 195 here, while a signed char would
    // add -61.
    uint32_t byteSum (const Bytes& b, size_t from)
    {
        uint32_t sum = 0;

        for (size_t i = from; i < b.size(); ++i)
            sum += b[i];

        return sum;
    }

    int check (const Bytes& b)
    {
        // The last argument makes the stream read b in place instead of copying it, so b has to
        // outlive the stream.
        juce::MemoryInputStream in (b.data(), b.size(), false);
        return VOXE::checkGraphHeaderAndChecksum (in);
    }

    /** A root graph with a pass-through and a sub-graph: enough for bytes above 0x7f to appear. */
    struct SavedProject
    {
        SavedProject()
        {
            top.audioIn->connectTo (*top.audioOut, true)->setMultiplier (0.8f);
            auto* sub = top.add (new Graph());
            // The ü is saved as 0xC3 0xBC, the two bytes that would spoil a checksum summed over
            // signed characters.
            sub->setName (juce::CharPointer_UTF8 ("Gr\xc3\xbcn"));
            // OpeningAProjectTellsEachFailureApart searches the saved bytes for the digits 125, so
            // the two must change together.
            sub->setMetadata ("<settings bpm=\"125\"/>");
        }

        Bytes save (int prefixBytes = 0)
        {
            juce::MemoryOutputStream out;

            // The filler is not zero, so a checksum that wrongly took in ten of these bytes would
            // be off by 850.
            for (int i = 0; i < prefixBytes; ++i)
                out.writeByte ((char) 0x55);

            EXPECT_TRUE (VOXE::writeGraphToOutputStream (top.graph.get(), out));
            return bytesOf (out);
        }

        TopLevelGraph top;
    };
}

TEST (GraphFile, HeaderIsTheFourSignaturesTheFormatNameTheVersionAndTheChecksum)
{
    SavedProject project;
    const Bytes file = project.save();

    const Bytes expectedHeader { 0x18, 0x17, 0x1F, 0x1F,  0x12, 0x11, 0xCD, 0xAB,  0x03, 0x01, 0x52, 0x66,  0xBC, 0xAB, 0x9A, 0x19,
                                 'O', 'x', 'G', 'R', 'A', 'P', 'H',  0x00, 0x00, 0x10, 0x00 };

    // An ASSERT, because the slices and offsets below would reach past the end of a shorter file.
    ASSERT_GT (file.size(), 31u);
    // 16 signature bytes, 7 letters and 4 version bytes make 27, which is where the checksum field
    // starts.
    EXPECT_EQ (Bytes (file.begin(), file.begin() + 27), expectedHeader);
    EXPECT_EQ (readLittleEndian32 (file, 27), byteSum (file, 31));

    // The graph's chunk follows the header.
    EXPECT_EQ (readLittleEndian32 (file, 31), 4103u);
}

TEST (GraphFile, AnEmptyHeaderIsWrittenWithAZeroChecksum)
{
    juce::MemoryOutputStream out;
    VOXE::writeStreamHeader (out);
    const Bytes header = bytesOf (out);

    ASSERT_EQ (header.size(), 31u);
    EXPECT_EQ (readLittleEndian32 (header, 27), 0u);
}

TEST (GraphFile, WrittenBehindAPrefixTheFrameStartsWhereTheStreamStood)
{
    SavedProject project;
    const Bytes plain = project.save();
    const Bytes prefixed = project.save (10);

    ASSERT_EQ (prefixed.size(), plain.size() + 10);
    // Equal bytes behind the prefix show that the checksum was placed relative to the starting
    // position and that the prefix was not summed.
    EXPECT_EQ (Bytes (prefixed.begin() + 10, prefixed.end()), plain);

    // Checksum at 10 + 27, over everything from 10 + 31 on.
    EXPECT_EQ (readLittleEndian32 (prefixed, 37), byteSum (prefixed, 41));
}

TEST (GraphFile, TheCheckTellsAGoodFileFromAWrongChecksumAndAWrongHeader)
{
    SavedProject project;
    const Bytes good = project.save();

    ASSERT_GT (good.size(), 41u);

    Bytes changedBody = good;
    // Flipping the lowest bit moves the sum by exactly one, so the change cannot cancel out.
    changedBody.at (good.size() - 3) ^= 0x01;

    Bytes changedSignature = good;
    changedSignature[2] ^= 0x40; // the checksum does not cover the header

    Bytes both = changedSignature;
    // Offset 40 is in the body and its top bit moves the sum by 128. With the header wrong as
    // well, the expected answer is wrongChecksum, so the sum takes precedence over the header.
    both[40] ^= 0x80;

    Bytes changedName = good;
    // The name starts at 16, so offset 19 is its fourth letter, the R.
    changedName[19] = 'X';

    // bytes is a reference, so the vectors above have to live as long as the table.
    struct Case { const char* what; const Bytes& bytes; int expected; };
    const Case cases[] = {
        { "intact",                      good,             VOXE::GraphFile::valid },
        { "a byte behind the header",    changedBody,      VOXE::GraphFile::wrongChecksum },
        { "a signature byte",            changedSignature, VOXE::GraphFile::wrongHeader },
        { "a letter of the format name", changedName,      VOXE::GraphFile::wrongHeader },
        { "both",                        both,             VOXE::GraphFile::wrongChecksum },
    };

    for (const auto& c : cases)
        EXPECT_EQ (check (c.bytes), c.expected) << c.what;

    // An empty stream passes the checksum on nothing and fails the header.
    EXPECT_EQ (check ({}), VOXE::GraphFile::wrongHeader);
}

TEST (GraphFile, AfterAGoodCheckTheStreamStandsAtTheGraphChunkWhichRestoresTheProject)
{
    VOXE::registerGraphFactory();
    SavedProject project;
    const Bytes file = project.save();

    juce::MemoryInputStream in (file.data(), file.size(), false);
    ASSERT_EQ (VOXE::checkGraphHeaderAndChecksum (in), VOXE::GraphFile::valid);
    // Summing takes the bytes up to the end, so position 31 means that the check went back to
    // where the chunk starts.
    EXPECT_EQ (in.getPosition(), 31);

    Chunk chunk (0, "");
    ASSERT_TRUE (chunk.read (in));
    EXPECT_EQ (chunk.getId(), 4103u);

    TopLevelGraph reopened;
    ASSERT_TRUE (reopened.graph->restoreFromChunk (chunk));
    ASSERT_EQ (reopened.graph->getNumModules(), 1u);
    EXPECT_EQ (reopened.graph->getModule (0)->getName(), juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbcn")));

    juce::MemoryOutputStream again;
    ASSERT_TRUE (VOXE::writeGraphToOutputStream (reopened.graph.get(), again));
    // Comparing whole files covers everything that is saved, including the gain of 0.8 and the
    // metadata, which are not looked at one by one.
    EXPECT_EQ (bytesOf (again), file);
}

TEST (GraphFile, WritingToAFullDeviceFailsAndAFileIsWrittenWhole)
{
    SavedProject project;
    const juce::File full ("/dev/full");

    // On Linux a write to this device fails for lack of space. Where the device does not exist,
    // this half of the test is passed over.
    if (full.exists())
    {
        juce::FileOutputStream out (full);
        EXPECT_FALSE (VOXE::writeGraphToOutputStream (project.top.graph.get(), out));
    }

    const juce::TemporaryFile temporary (".gra");
    {
        // The block ends the stream's life, which flushes and closes the file before it is opened
        // for reading below.
        juce::FileOutputStream out (temporary.getFile());
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (VOXE::writeGraphToOutputStream (project.top.graph.get(), out));
    }

    juce::FileInputStream in (temporary.getFile());
    EXPECT_EQ (VOXE::checkGraphHeaderAndChecksum (in), VOXE::GraphFile::valid);
    EXPECT_EQ (in.getTotalLength(), (juce::int64) project.save().size());
}

TEST (GraphFile, NoGraphWritesNothing)
{
    juce::MemoryOutputStream out;
    EXPECT_FALSE (VOXE::writeGraphToOutputStream (nullptr, out));
    // Not even the 31 header bytes may be written before the graph is found to be null.
    EXPECT_EQ (out.getDataSize(), 0u);
}

//==============================================================================
namespace
{
    Bytes fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        auto* p = static_cast<const uint8_t*> (block.getData());
        return Bytes (p, p + block.getSize());
    }

    /** A folder of its own for each test, removed with it. */
    struct ScratchFolder
    {
        ScratchFolder()     { folder.createDirectory(); }
        ~ScratchFolder()    { folder.deleteRecursively(); }

        // Counts direct children, so a temporary file left beside the project shows up as one
        // entry too many.
        int numEntries() const  { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

        // The unique name keeps test processes that run at the same time out of each other's
        // folders.
        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("rackmere_graph_file_" + juce::Uuid().toString()) };
    };
}

// A save replaces the project whole or not at all: a second save is not appended to the
// first, and a save that fails anywhere leaves the old bytes and no stray temporary file.
TEST (GraphFile, ASaveReplacesTheProjectWholeOrLeavesTheOldOne)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("song.gra");

    SavedProject small, large;

    // Twenty more sub-graphs make this file the longer one. Saving it first means that an
    // overwrite without truncation would leave its tail behind the small project.
    for (int i = 0; i < 20; ++i)
        large.top.add (new Graph())->setName ("stage " + juce::String (i));

    const Bytes smallBytes = small.save();
    const Bytes largeBytes = large.save();

    ASSERT_TRUE (VOXE::writeGraphToFile (large.top.graph.get(), file));
    EXPECT_EQ (fileBytes (file), largeBytes);

    ASSERT_TRUE (VOXE::writeGraphToFile (small.top.graph.get(), file));
    EXPECT_EQ (fileBytes (file), smallBytes) << "exactly the new bytes, nothing of the longer old file";

    {
        // A disk that fills up halfway through the new file.
        const testsupport::ScopedFileSizeLimit limit ((rlim_t) largeBytes.size() / 2);

        // GTEST_SKIP returns from the test function, so the checks after this block are not made
        // on such a system either.
        if (! limit.active)
            GTEST_SKIP() << "cannot limit the file size";

        EXPECT_FALSE (VOXE::writeGraphToFile (large.top.graph.get(), file));
    }

    EXPECT_EQ (fileBytes (file), smallBytes) << "the failed save must leave the last good one";
    EXPECT_EQ (scratch.numEntries(), 1) << "a temporary file was left behind";

    // Nothing to write, or nowhere to write it: false, and nothing changes.
    EXPECT_FALSE (VOXE::writeGraphToFile (nullptr, file));
    EXPECT_FALSE (VOXE::writeGraphToFile (large.top.graph.get(), scratch.folder));
    // The entry count below also shows that the save did not create the missing parent folder.
    EXPECT_FALSE (VOXE::writeGraphToFile (large.top.graph.get(), scratch.folder.getChildFile ("missing/song.gra")));
    EXPECT_TRUE (scratch.folder.isDirectory());
    EXPECT_EQ (fileBytes (file), smallBytes);
    EXPECT_EQ (scratch.numEntries(), 1);
}

// A save keeps what the user set up around the project: a link to it stays a link to the
// saved bytes, and a project kept private stays private.
TEST (GraphFile, ASaveWritesThroughALinkAndKeepsThePermissions)
{
    ScratchFolder scratch;
    SavedProject project;
    const Bytes bytes = project.save();

    // The real file and the link lie in different folders, so a save that replaced the link itself
    // would leave these bytes old.
    const auto real = scratch.folder.getChildFile ("projects/song.gra");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (real.replaceWithText ("old"));
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);

    const auto link = scratch.folder.getChildFile ("song.gra");
    ASSERT_TRUE (real.createSymbolicLink (link, false));

    ASSERT_TRUE (VOXE::writeGraphToFile (project.top.graph.get(), link));
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (fileBytes (real), bytes);

    struct stat saved;
    ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &saved), 0);
    // st_mode also carries the file type, which the mask removes before the comparison.
    EXPECT_EQ (saved.st_mode & 07777, 0600u);
}

// Every way an open can end, and that the graph is left alone unless the file gets as far
// as the restore.
TEST (GraphFile, OpeningAProjectTellsEachFailureApart)
{
    VOXE::registerGraphFactory();
    ScratchFolder scratch;

    SavedProject project;
    const Bytes good = project.save();

    auto written = [&] (const char* name, const Bytes& bytes)
    {
        const auto file = scratch.folder.getChildFile (name);
        // JUCE's replaceWithData deletes the file when it is given no bytes, so an empty file has
        // to be made with create.
        EXPECT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };

    auto positionOf = [&] (const std::string& text)
    {
        const auto found = std::search (good.begin(), good.end(), text.begin(), text.end());
        EXPECT_NE (found, good.end()) << text;
        return (size_t) (found - good.begin());
    };

    Bytes changedMetadata = good;
    // 125 becomes 325: the sum grows by 2, yet the text stays readable, so the same file opens
    // when the check is turned off.
    changedMetadata[positionOf ("125")] = '3';

    Bytes changedSignature = good;
    changedSignature[5] ^= 0x10;

    // The root graph of a newer revision, in a correct frame: the value follows the item's name.
    Bytes newer = good;
    // Eight letters and the terminating zero take 9 bytes, so this is the low byte of the value,
    // and 3 becomes 4. The search stops at the first match, which belongs to the root graph
    // because its revision is saved before its modules.
    newer[positionOf (std::string ("revision") + '\0') + 9] = 4;
    {
        juce::MemoryOutputStream reframed;
        reframed.write (newer.data(), newer.size());
        // Without a fresh checksum the file would be reported as corrupted and its revision would
        // not be reached.
        addChecksumToOutputStream (reframed, VOXE::GraphFile::checksumOffset);
        newer = bytesOf (reframed);
    }

    // graphReplaced is separate from expected because a failed open can still cost the graph its
    // old contents: the newer revision is refused during the restore, after the point of no
    // return.
    struct Case
    {
        const char* what;
        juce::File file;
        bool check;
        VOXE::GraphFile::OpenResult expected;
        bool graphReplaced;
    };

    const Case cases[] = {
        { "a good file",                    written ("good.gra", good),                  true,  VOXE::GraphFile::opened,          true },
        { "a missing file",                 scratch.folder.getChildFile ("none.gra"),    true,  VOXE::GraphFile::cannotOpen,      false },
        { "a folder",                       scratch.folder,                              true,  VOXE::GraphFile::cannotOpen,      false },
        { "an empty file",                  written ("empty.gra", {}),                   true,  VOXE::GraphFile::notAGraphFile,   false },
        { "a changed byte",                 written ("changed.gra", changedMetadata),    true,  VOXE::GraphFile::corrupted,       false },
        { "a file cut short",               written ("short.gra", Bytes (good.begin(), good.end() - 20)), true, VOXE::GraphFile::corrupted, false },
        { "a changed signature",            written ("signature.gra", changedSignature), true,  VOXE::GraphFile::notAGraphFile,   false },
        { "a newer revision",               written ("newer.gra", newer),                true,  VOXE::GraphFile::unreadableGraph, true },
        { "a changed byte, unchecked",      written ("changed.gra", changedMetadata),    false, VOXE::GraphFile::opened,          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TopLevelGraph target;
        // Two modules before and one in the good file let the count tell the outcomes apart: 2 is
        // untouched, 1 is restored, 0 is emptied by a refused restore.
        target.add (new Graph())->setName ("held before");
        target.add (new Graph());

        EXPECT_EQ (VOXE::readGraphFromFile (*target.graph, c.file, c.check), c.expected);

        if (! c.graphReplaced)
        {
            EXPECT_EQ (target.graph->getNumModules(), 2u);
        }
        else if (c.expected == VOXE::GraphFile::opened)
        {
            ASSERT_EQ (target.graph->getNumModules(), 1u);
            EXPECT_EQ (target.graph->getModule (0)->getName(), juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbcn")));
            EXPECT_EQ (target.graph->getNumConnectionsInGraph(), 1u);
        }
        else
        {
            EXPECT_EQ (target.graph->getNumModules(), 0u);
        }
    }
}
