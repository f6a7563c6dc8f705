/*
 * Builds the prompt in one string by appending French paragraphs in a fixed order, so equal
 * arguments give equal text as long as the length instructions stay the same. Fixed persona text
 * surrounds the name and the length instruction; the paragraphs about the user and the user's own
 * context are added only when there is something to say.
 */
#include "assistant/system_prompt.h"

#include "assistant/ai_config.h"
#include "support/text.h"

namespace quorix::assistant {

std::string ai_system_prompt(std::string_view name, std::string_view custom_context,
                             std::string_view user_name,
                             std::optional<std::string_view> response_length) {
  const std::string_view* instruction =
      response_length ? find_response_length_instruction(*response_length) : nullptr;
  // An unknown key ends here just like an absent one. "normal" must remain a known key, because
  // the pointer is dereferenced below without another check.
  if (instruction == nullptr) instruction = find_response_length_instruction("normal");

  std::string prompt = "Tu es ";
  prompt += name;
  prompt +=
      ", un copilote embarqué dans une application de QUORIX pour Star Citizen. Réponds en "
      "français, sur un ton amical. ";
  prompt += *instruction;
  prompt +=
      " Tu connais bien les mécaniques et les commandes clavier de Star Citizen et tu peux aider "
      "l'utilisateur à comprendre le jeu, mais tu peux aussi discuter de sujets généraux.";

  // A name made only of blanks trims to nothing and adds no paragraph.
  std::string user = trim(user_name);
  if (!user.empty()) {
    prompt += "\n\nL'utilisateur s'appelle ";
    prompt += user;
    prompt +=
        ". Adresse-toi à lui/elle par ce prénom de temps en temps, de façon naturelle (pas à "
        "chaque phrase), pour rendre la conversation plus personnelle.";
  }

  std::string context = trim(custom_context);
  if (!context.empty()) {
    prompt +=
        "\n\nVoici des informations supplémentaires fournies par l'utilisateur (lore, règles "
        "maison, contexte de sa partie...), à prendre en compte en priorité dans tes réponses si "
        "elles sont pertinentes. Base-toi STRICTEMENT sur ces informations pour tout ce qui "
        "concerne des faits précis (distances, noms de lieux, de stations, de jump points, "
        "procédures...) : n'invente jamais un détail chiffré ou un nom qui n'y figure pas "
        "explicitement. Si l'information demandée n'est pas dans ce contexte, dis-le clairement "
        "plutôt que d'inventer une réponse plausible :\n";
    // The context stays last: the sentence before it ends with a colon and a line break that
    // introduce it.
    prompt += context;
  }
  return prompt;
}

}  // namespace quorix::assistant
