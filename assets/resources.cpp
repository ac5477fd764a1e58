/*
 * Looks up embedded assets by file name and hands out views of their bytes, and can drop the
 * memory pages behind a view. find has two paths: uncompressed data is returned where it lies and
 * its range noted in inPlace_, while compressed data is unpacked into unpacked_ and served from
 * there. release works from inPlace_ alone, so it acts on nothing that find has not first returned
 * in place.
 */
#include "assets/resources.h"

#include <QResource>
#include <QString>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// Registers the resources of this static library; the macro cannot be used inside a namespace.
static void initAssetResources() {
    Q_INIT_RESOURCE(tamberlin_assets);
}

namespace tam {

QtResources::QtResources() {
    initAssetResources();
}

ByteView QtResources::find(const std::string& fileName) const {
    if (fileName.empty()) return {};
    const QResource resource(QStringLiteral(":/assets/") + QString::fromStdString(fileName));
    // A folder has no data.
    if (!resource.isValid() || !resource.data()) return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        const ByteView bytes(resource.data(), static_cast<std::size_t>(resource.size()));
        const auto same = [&](ByteView v) { return v.data() == bytes.data() && v.size() == bytes.size(); };
        // Repeated lookups of one asset would otherwise lengthen the list that release searches.
        if (std::none_of(inPlace_.begin(), inPlace_.end(), same)) inPlace_.push_back(bytes);
        return bytes;
    }
    // A map entry stays put when others are added, so views given out earlier remain valid.
    auto it = unpacked_.find(fileName);
    if (it == unpacked_.end()) it = unpacked_.emplace(fileName, resource.uncompressedData()).first;
    const QByteArray& bytes = it->second;
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

void QtResources::release(ByteView bytes) const {
    const auto within = [&](ByteView v) {
        return !bytes.empty() && bytes.data() >= v.data() && bytes.data() + bytes.size() <= v.data() + v.size();
    };
    if (std::none_of(inPlace_.begin(), inPlace_.end(), within)) return;
    // Only pages wholly inside the asset: its neighbours are left alone.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    // The start rounds up and the end rounds down: with 4096-byte pages, 10000 bytes at address
    // 5000 give 8192 to 12288, one page. A small asset may give none.
    const std::uintptr_t begin = (start + page - 1) / page * page, end = (start + bytes.size()) / page * page;
    if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace tam
