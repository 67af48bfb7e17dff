// The types the page script of studio_calls.html names in its annotations, taken from the
// client types that openapi-typescript generates from api/openapi.json (studio-api.d.ts,
// written by scripts/check_client_types.sh). A route or method the description lacks fails
// the type-check here.

import type { paths } from "./studio-api";

type Json<T> = T extends { content: { "application/json": infer B } } ? B : never;

// The JSON body of a request of `M` to `P`.
export type RequestBody<P extends keyof paths, M extends keyof paths[P]> =
  paths[P][M] extends { requestBody?: infer R } ? Json<NonNullable<R>> : never;

// The `data` of the success answer to `M` on `P`.
export type AnswerData<P extends keyof paths, M extends keyof paths[P]> =
  paths[P][M] extends { responses: { 200: infer A } }
    ? Json<A> extends { data?: infer D } ? D : never
    : never;

type Room = "/api/hotels/{hotelId}/room-types/{roomTypeId}/config";

export type LoginBody = RequestBody<"/api/auth/login", "post">;
export type LoadedConfig = AnswerData<Room, "get">;
export type CompileBody = RequestBody<`${Room}/compile`, "post">;
export type PublishBody = RequestBody<`${Room}/publish`, "post">;
export type CompileContext = NonNullable<CompileBody>["context"];
