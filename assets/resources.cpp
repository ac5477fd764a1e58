#include "assets/resources.h"

#include <QFile>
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
    auto it = files_.find(fileName);
    if (it == files_.end()) {
        std::unique_ptr<std::vector<std::uint8_t>> bytes;
        QFile file(QStringLiteral(":/assets/") + QString::fromStdString(fileName));
        if (!fileName.empty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            bytes = std::make_unique<std::vector<std::uint8_t>>(data.begin(), data.end());
        }
        it = files_.emplace(fileName, std::move(bytes)).first;
    }
    return it->second ? ByteView(*it->second) : ByteView();
}

}  // namespace tam
