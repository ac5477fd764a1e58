#include "assets/resources.h"

#include <QResource>
#include <QString>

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
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return {resource.data(), static_cast<std::size_t>(resource.size())};
    auto it = unpacked_.find(fileName);
    if (it == unpacked_.end()) it = unpacked_.emplace(fileName, resource.uncompressedData()).first;
    const QByteArray& bytes = it->second;
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace tam
