/*
 * Turns the stores' optional answers into a record or a domain error: each helper runs one find
 * function and passes its result, with the message for that kind of record, to require_found.
 */
#pragma once

#include "base/domain_error.h"
#include "store/conversation_store.h"
#include "store/im_store.h"
#include "store/message_store.h"
#include "store/model_profile_store.h"
#include "store/project_store.h"
#include "store/run_store.h"
#include "store/schedule_store.h"

namespace qm {

// The records a request addresses by id; a missing one is not found, which the page reads as "gone".

inline DomainResult<Project> existing_project(Database& db, std::string_view id)
{
    return require_found(find_project(db, id), "Project not found");
}

inline DomainResult<ModelProfile> existing_model_profile(Database& db, std::string_view id)
{
    return require_found(find_model_profile(db, id), "Model profile not found");
}

inline DomainResult<Conversation> existing_conversation(Database& db, std::string_view id)
{
    return require_found(find_conversation(db, id), "Conversation not found");
}

inline DomainResult<Run> existing_run(Database& db, std::string_view id)
{
    return require_found(find_run(db, id), "Run not found");
}

// Looks at the attachment's own id alone, so one still pending, with no message yet, is found too.
// A caller that needs it to belong to a certain conversation must compare conversation_id itself.
inline DomainResult<Attachment> existing_attachment(Database& db, std::string_view id)
{
    return require_found(find_attachment(db, id), "Attachment not found");
}

inline DomainResult<ScheduledTask> existing_scheduled_task(Database& db, std::string_view id)
{
    return require_found(find_scheduled_task(db, id), "Scheduled task not found");
}

inline DomainResult<ImChannel> existing_im_channel(Database& db, std::string_view id)
{
    return require_found(find_im_channel(db, id), "IM channel not found");
}

}
