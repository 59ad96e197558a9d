// Mutation fuzzing of the sync codec and the update-list parser, meant to
// run under AddressSanitizer (scripts/fuzz_sync.sh). Seeds are records and
// update lists of the protocol; every mutant goes through every reader, and
// what reads is written back and read again.
#include "core/foundation/XMLReader.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/client/SyncParser.h"

#include <QCoreApplication>
#include <cstdio>
#include <random>

namespace {

// Adjacent literals join into one string, so the commas alone separate the four seeds. Order
// matters for the first entry: exercise() also passes kSeeds[0] to applyDiffXML, and its G1 and C1
// ids are the ones removeNodesFromDict is given.
const char* const kSeeds[] = {
    "<objectData objectGID='G1' name='Tea &amp; Co' amount='3.5'><categories><category objectGID='C1' amount='1'/>"
    "<category objectGID='C2'/></categories><tags><tag objectGID='T1'/></tags>text</objectData>",
    "<?xml version='1.0'?><xml version='1'><Status>0</Status><Data><item><RevisionId>7</RevisionId><SyncCommand>0</SyncCommand>"
    "<OrderId>1</OrderId><CommandType>current</CommandType><DataType>1</DataType><GID>A</GID><Data>QUJD\nREVG</Data></item>"
    "<item><RevisionId>9</RevisionId><SyncCommand>2</SyncCommand><GID>B</GID></item></Data></xml>",
    "<xml><Status>26</Status><Reason>Not &lt;allowed&gt;</Reason></xml>",
    "<a b='&#10;&quot;&apos;'><b/><b c='d'>x<![CDATA[y]]></b><!-- c --><?pi x?></a>",
};

const char kMarkup[] = "<>/='\"&;#![]- \n\tx";

// Takes the array by value, so the seed stays intact, and applies one to four random edits in
// sequence, each working on the result of the one before.
QByteArray mutate(std::mt19937& rng, QByteArray s)
{
    const int steps = 1 + int(rng() % 4);
    // The emptiness test guards the modulo by s.size() below; a truncate at 0 ends the loop early
    // and the empty array is still returned as a mutant.
    for (int i = 0; i < steps && !s.isEmpty(); ++i) {
        const qsizetype at = qsizetype(rng() % size_t(s.size()));
        switch (rng() % 6) {
        // Flips a single bit: bit 1 turns '<' (0x3C) into '>' (0x3E).
        case 0: s[at] = char(s[at] ^ (1 << (rng() % 8))); break;
        case 1: s.truncate(at); break;
        // The - 1 leaves out the literal's terminating NUL.
        case 2: s.insert(at, kMarkup[rng() % (sizeof(kMarkup) - 1)]); break;
        case 3: s.remove(at, qsizetype(1 + rng() % 8)); break;
        // mid() copies up to 31 bytes, fewer near the end, before the insert changes the array.
        case 4: s.insert(at, s.mid(qsizetype(rng() % size_t(s.size())), qsizetype(rng() % 32))); break;
        case 5: s[at] = char(rng() % 256); break;
        }
    }
    return s;
}

void exercise(const QByteArray& input)
{
    // Input that is rejected skips the round trip; what is accepted must be readable again once
    // written, though the two dictionaries are not compared.
    if (auto d = XMLReader::dictionaryForXMLData(input)) {
        const QString written = XMLReader::stringForXMLDictionary(*d);
        if (!XMLReader::dictionaryForXMLString(written)) {
            std::fprintf(stderr, "written form does not read back:\n%s\n", written.toUtf8().constData());
            std::abort();
        }
        for (auto it = d->cbegin(); it != d->cend(); ++it)
            (void)XMLReader::removeNodesFromDict(it->toMap(), QStringLiteral("objectGID"), {QStringLiteral("C1"), QStringLiteral("G1")}, true);
    }
    (void)XMLReader::validateXMLString(QString::fromUtf8(input));
    (void)XMLReader::applyDiffXML(QString::fromUtf8(input), QString::fromUtf8(kSeeds[0]));
    SyncCommandDTO c(0, 0, 1, 1, {}, 0, QString::fromUtf8(input));
    (void)c.parseObjectDataXML();
    (void)c.propertiesDictsArrayForPath(QStringLiteral("categories.category"));
    (void)SyncParser::parseSyncUpdateDataXMLoAuth(input);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
    // The fixed default seed makes runs repeatable; a second argument selects another sequence.
    std::mt19937 rng(argc > 2 ? unsigned(std::atol(argv[2])) : 20261215u);
    for (const char* seed : kSeeds)
        exercise(QByteArray(seed));
    // Each mutant starts from a fresh seed, so edits don't pile up across iterations.
    for (long i = 0; i < iterations; ++i)
        exercise(mutate(rng, QByteArray(kSeeds[rng() % std::size(kSeeds)])));
    std::printf("%ld mutants read without a fault\n", iterations);
    return 0;
}
