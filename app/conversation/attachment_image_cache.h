#pragma once

// The composer's attachment pictures, decoded 600 px wide off the interface
// thread and kept by path and modification time, so a strip made again
// (every draft change) decodes nothing twice and a file written anew is
// read again.

#include <QString>

#include <QCoroTask>

#include "app/conversation/agent_image_loader.h"

namespace kelto {

namespace attachmentimages {

inline constexpr int kDecodeWidth = 600;
inline constexpr int kCapacity = 48;

// The picture (or why there is none: see AgentImage::error).
QCoro::Task<AgentImage> load(QString path);
// Decodes done since the start (for tests).
int decodes();
void clear();

}  // namespace attachmentimages

}  // namespace kelto
