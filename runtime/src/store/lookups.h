#pragma once

#include "server/api_failure.h"
#include "store/conversation_store.h"
#include "store/model_profile_store.h"
#include "store/project_store.h"

namespace qm {

// The records a route addresses by id; a missing one is a 404, which the page reads as "gone".

inline Reply<Project> existing_project(Database& db, std::string_view id)
{
    auto project = QM_TRY(find_project(db, id));
    if (!project)
        return fail_not_found("Project not found");
    return *project;
}

inline Reply<ModelProfile> existing_model_profile(Database& db, std::string_view id)
{
    auto profile = QM_TRY(find_model_profile(db, id));
    if (!profile)
        return fail_not_found("Model profile not found");
    return *profile;
}

inline Reply<Conversation> existing_conversation(Database& db, std::string_view id)
{
    auto conversation = QM_TRY(find_conversation(db, id));
    if (!conversation)
        return fail_not_found("Conversation not found");
    return *conversation;
}

}
